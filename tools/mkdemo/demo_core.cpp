#include "core/etrace.h"
#include "core/version_writer.h"
#include "tools/mkdemo/demo.h"

// The version file is read before the packs are mounted, so it is a loose
// file in the data folder.
void demo_write_core(DemoContext& ctx) {
  VersionInfo info{};
  std::snprintf(info.name, sizeof info.name, "%s", "RVA2 Demo");
  info.major = 1;
  info.minor = 0;
  info.letter = 0;
  info.region = 0;  // not a European edition: no language page at the first start
  std::string path = demo_host_path(ctx, "data\\rva2.rbv");
  if (!version_write_file(info, path)) ETRACE_FATAL("Unable to write %s", path.c_str());
}
