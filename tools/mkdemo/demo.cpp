/*
 * Collects generated files into packs, or into plain files under a folder when the context is
 * loose. A run starts with demo_begin or demo_begin_loose, goes through the add and put helpers,
 * and ends with demo_finish, which writes the indexes and commits. The context carries the state
 * between them: the open packs, the loose flag, and whether the store pack has an update under
 * way. Failures met here end in ETRACE_FATAL, so the helpers return no status.
 */
#include "tools/mkdemo/demo.h"

#include <cstdio>
#include <string>

#include "FilePacker/misc.h"
#include "FilePacker/pack.h"
#include "core/etrace.h"
#include "core/path.h"

namespace {

// Changes ASCII letters only, whatever the locale.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

// A read-only pack built afresh: an empty pack first, the additions going to
// a copy that replaces it when the index is written.
Pack* rebuild_pack(const std::string& path) {
  // Leaves the pack with an update open, which finish_pack must close.
  pack_create(path.c_str());
  Pack* pack = pack_open(path.c_str());
  pack_begin_update(pack);
  return pack;
}

// Does nothing for a null pack, as when no sound was added. The index is written before the
// commit, and the caller's pointer is cleared because the pack is freed.
void finish_pack(Pack*& pack) {
  if (!pack) return;
  pack_write_index(pack);
  pack_commit_update(pack);
  pack_free(pack);
  pack = nullptr;
}

}  // namespace

// For folder "out", "data\sfx\a.wav" becomes "out/data/sfx/a.wav".
std::string demo_host_path(const DemoContext& ctx, const char* game_path) {
  std::string p = ctx.folder + "/" + game_path;
  for (char& c : p)
    if (c == '\\') c = '/';
  return p;
}

std::string demo_crlf(std::string_view text) { return misc_text_crlf(text); }

void demo_add_data(DemoContext& ctx, const char* game_path, const void* bytes, size_t size) {
  if (ctx.loose) {
    demo_write_loose(ctx, game_path, std::string_view(static_cast<const char*>(bytes), size));
    return;
  }
  pack_add_data(ctx.data, bytes, size, game_path, 0);
}

void demo_add_data(DemoContext& ctx, const char* game_path, std::string_view bytes) {
  demo_add_data(ctx, game_path, bytes.data(), bytes.size());
}

// An entry that exists already wins, and the new text is dropped without a message. In a loose
// build the file on disk decides, otherwise the store pack's entry.
void demo_add_store(DemoContext& ctx, const char* game_path, std::string_view text) {
  if (ctx.loose ? misc_host_is_file(demo_host_path(ctx, game_path))
                : pack_find_file(ctx.store, game_path) != nullptr)
    return;
  demo_put_store(ctx, game_path, text);
}

void demo_put_store(DemoContext& ctx, const char* game_path, std::string_view text) {
  if (ctx.loose) {
    demo_write_loose(ctx, game_path, demo_crlf(text));
    return;
  }
  // The first change opens the update. demo_finish reads the flag to know whether there is one to
  // commit, so an unchanged store pack is not rewritten.
  if (!ctx.store_changed) {
    pack_begin_update(ctx.store);
    ctx.store_changed = true;
  }
  std::string crlf = demo_crlf(text);
  pack_add_data(ctx.store, crlf.data(), crlf.size(), game_path, 1);
}

void demo_add_sound(DemoContext& ctx, const char* game_path, const void* bytes, size_t size) {
  // The lowered, backslashed copy serves the prefix test alone: "Data/SFX/a.wav" passes, and the
  // file is still added under the path as given.
  std::string p = lower(game_path);
  for (char& c : p)
    if (c == '/') c = '\\';
  if (p.rfind("data\\sfx\\", 0) != 0)
    ETRACE_FATAL("sound %s must lie under data\\sfx\\", game_path);
  if (ctx.loose) {
    demo_write_loose(ctx, game_path, std::string_view(static_cast<const char*>(bytes), size));
    return;
  }
  // Made on the first sound only, so a run without sounds leaves no sound pack.
  if (!ctx.sound) ctx.sound = rebuild_pack(ctx.folder + "/sound.pf");
  pack_add_data(ctx.sound, bytes, size, game_path, 0);
}

// Writes to disk in both modes; only the way of writing differs.
void demo_write_loose(DemoContext& ctx, const char* game_path, std::string_view bytes) {
  std::string host = demo_host_path(ctx, game_path);
  if (!misc_make_path(host.c_str())) ETRACE_FATAL("Unable to make the folders of %s", host.c_str());
  // A loose build fills a scratch folder nothing reads yet: a plain write,
  // without the synced replace that keeps a game folder's file whole.
  if (ctx.loose) {
    FILE* f = std::fopen(path_to_host(host).c_str(), "wb");
    const bool wrote = f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // The order matters: a null file is never closed, an open one is closed even after a short
    // write, and a failing close counts as an error because buffered bytes may be written only
    // then.
    if (!f || std::fclose(f) != 0 || !wrote)
      ETRACE_FATAL("Unable to open file %s for writing", host.c_str());
    return;
  }
  if (misc_host_write_replace(path_to_host(host), bytes.data(), bytes.size()) != 0)
    ETRACE_FATAL("Unable to open file %s for writing", host.c_str());
}

// Trailing slashes are stripped because the helpers add their own; a lone "/" is kept.
void demo_begin(DemoContext& ctx, const std::string& folder) {
  ctx.folder = folder;
  while (ctx.folder.size() > 1 && ctx.folder.back() == '/') ctx.folder.pop_back();
  if (!misc_make_path((ctx.folder + "/").c_str()))
    ETRACE_FATAL("Unable to make the folder %s", ctx.folder.c_str());
  ctx.data = rebuild_pack(ctx.folder + "/data.pf");
  // "sound.pf" holds only what this run's writers add.
  std::remove((ctx.folder + "/sound.pf").c_str());
  std::remove((ctx.folder + "/sound.pfc").c_str());
  std::string store = ctx.folder + "/store.pf";
  // Created only when missing, so settings from earlier runs survive.
  if (!misc_host_is_file(store)) pack_create(store.c_str());
  ctx.store = pack_open(store.c_str());
}

void demo_begin_loose(DemoContext& ctx, const std::string& folder) {
  ctx.folder = folder;
  while (ctx.folder.size() > 1 && ctx.folder.back() == '/') ctx.folder.pop_back();
  if (!misc_make_path((ctx.folder + "/").c_str()))
    ETRACE_FATAL("Unable to make the folder %s", ctx.folder.c_str());
  // The pack pointers are left unset, so each helper must test this flag before it touches a pack.
  ctx.loose = true;
}

void demo_finish(DemoContext& ctx) {
  if (ctx.loose) return;
  finish_pack(ctx.data);
  finish_pack(ctx.sound);
  // Only an update begun in demo_put_store is committed; the pack is freed either way.
  if (ctx.store_changed) {
    pack_write_index(ctx.store);
    pack_commit_update(ctx.store);
  }
  pack_free(ctx.store);
  ctx.store = nullptr;
}
