// The client's entries of a network start: the server's command line, a
// connection that cannot begin, a server program that is missing.
#include "Multiplayer/netui.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

namespace {

std::vector<std::string> errors;
void error_box(const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  errors.push_back(text);
}
void no_op() {}

using Args = std::vector<std::string>;

TEST(NetUi, ServerCommandLineHasThePortNameAndCommentAsSeparateWords) {
  EXPECT_EQ(netui_server_arguments(2000, "My \"Oval\"", "", 0, 3),
            (Args{"-clientspawn", "-port", "2000", "-name", "My \"Oval\"", "-comment", ""}));
  // A port whose low 16 bits are zero is the default one; the master
  // server's registration adds the location.
  EXPECT_EQ(netui_server_arguments(0x10000, "S", "c", 1, 12),
            (Args{"-clientspawn", "-port", "32240", "-name", "S", "-comment", "c", "-gamespy",
                  "-location", "12"}));
}

TEST(NetUi, AConnectionThatCannotBeginIsReportedAndEndsClientNetworking) {
  errors.clear();
  netui_net_connect(no_op, no_op, error_box);
  EXPECT_EQ(netui_is_running(), 1);
  EXPECT_EQ(netui_connect_to_server("no address", 32240), 0);
  EXPECT_EQ(errors, (Args{"Unable to connect to server"}));
  EXPECT_EQ(netui_is_running(), 0);
}

TEST(NetUi, AMissingServerProgramDoesNotStart) {
  // The test program's folder holds no "server" program.
  EXPECT_EQ(netui_spawn_server(32240, "New Server", "", 0, 0), 0);
}

}  // namespace
