// The demo oval's grid data for race tests, written beside the world's
// files in the working folder: the lap line, every slot's grid snapshot,
// and in the oval's track store the "rolling start" section and the
// "yellow flag" spacing and speed. Needs the track catalogue.
#pragma once

// `rolling_start_seconds`: the rolling start's "time".
void race_grid_data_write(float rolling_start_seconds);
