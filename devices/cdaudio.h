// CD-audio music: the audio discs in the player's CD-ROM drives play in
// place of the game's own music, paused and resumed at the saved position.
//
// Every CD-ROM drive (letters A..Z, through platform/cdrom.h) holds one
// device while open; a device stays open while paused so that the next
// `cdaudio_play` resumes where `cdaudio_stop` stopped it. A drive that
// cannot be opened, whose first track is not audio (a data disc), or that
// fails to play is closed and skipped: nothing here is ever reported.
// Main thread only.
#pragma once

constexpr int kCdaudioDrives = 26;

// Marks every device closed. The start-up registers `cdaudio_shutdown`.
void cdaudio_init();
// Stops and closes every open device.
void cdaudio_shutdown();
// CD music on: opens and starts, or resumes, every CD-ROM drive with an
// audio disc; sets the wanted flag.
void cdaudio_play();
// CD music off: saves each open device's position and stops it; clears the
// playing and wanted flags.
void cdaudio_stop();
// Opens drive `drive` and plays it from track 1: 0 on success, -1 when not.
int cdaudio_open_and_play(int drive, const char* root_path);

// 1 while CD music plays on at least one drive.
int cdaudio_playing();
// 1 while CD music is asked for.
int cdaudio_wanted();
