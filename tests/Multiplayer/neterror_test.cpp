// The network error record: the server's rejections become the texts the
// player reads, the transport's errors are taken whole, and a shown error
// is gone until the next one.
#include "Multiplayer/neterror.h"

#include <gtest/gtest.h>

#include "tests/support/case_names.h"
#include "tests/support/fatal.h"

using namespace netproto;

namespace {

// One table row: the server message handed in, and the code and text the record must hold
// afterwards.
struct Rejection {
  std::string name;
  UserMessage message;
  int32_t code;
  std::string text;
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of the
// struct's raw bytes.
void PrintTo(const Rejection& r, std::ostream* os) { *os << r.name; }

class NetErrorRejection : public ::testing::TestWithParam<Rejection> {};

TEST_P(NetErrorRejection, SetsTheCodeAndTheText) {
  // The record outlives a test and keeps its first error, so one left by an earlier case would
  // hide this rejection.
  neterror_reset();
  neterror_usermessage_error_occurred(GetParam().message);
  NetErrorRecord r;
  EXPECT_EQ(neterror_get(&r), 1);
  EXPECT_EQ(r.code, GetParam().code);
  EXPECT_STREQ(r.text, GetParam().text.c_str());
}

// Reasons 1 to 4 have texts of their own; another number, such as -7, is written into the text.
// They share code 1025, while a version rejection has 1024.
INSTANTIATE_TEST_SUITE_P(
    Table, NetErrorRejection,
    ::testing::Values(
        Rejection{"VersionRejected", UmVersionRejected{}, 1024,
                  "The server rejected\nyour identification -\nincompatible version?"},
        Rejection{"NoTrack", UmRejected{1}, 1025, "None of the local tracks match with this game"},
        Rejection{"NoCar", UmRejected{2}, 1025, "None of the local cars match with this game"},
        Rejection{"Neither", UmRejected{3}, 1025,
                  "None of the local tracks or cars match with this game"},
        Rejection{"Checksum", UmRejected{4}, 1025, "Checksum mismatch"},
        Rejection{"OtherReason", UmRejected{-7}, 1025, "No match with -7??"}),
    case_name);

TEST(NetError, ResetMeansNoErrorUntilTheNextFailure) {
  neterror_reset();
  NetErrorRecord r;
  // The record is filled in even when the return value is 0.
  EXPECT_EQ(neterror_get(&r), 0);
  EXPECT_EQ(r.code, kNetErrorNone);
  EXPECT_STREQ(r.text, "No error");
  NetError transport;
  transport.code = NETERR_SERVER_QUIT;
  std::snprintf(transport.text, sizeof transport.text, "%s", "The server has quit");
  neterror_take_transport_error(transport);
  EXPECT_EQ(neterror_get(&r), 1);
  EXPECT_EQ(r.code, 3);
  EXPECT_STREQ(r.text, "The server has quit");
  // The disconnect that follows does not hide the reason.
  transport.code = NETERR_DISCONNECTED;
  neterror_take_transport_error(transport);
  // Neither a second transport error nor a rejection replaces the first error, though it has
  // already been read: the code stays 3 until the reset.
  neterror_usermessage_error_occurred(UmRejected{1});
  EXPECT_EQ(neterror_get(&r), 1);
  EXPECT_EQ(r.code, 3);
  neterror_reset();
  // With no error held, a null record is accepted and the return value alone answers.
  EXPECT_EQ(neterror_get(nullptr), 0);
}

TEST(NetError, AnyOtherMessageIsFatal) {
  EXPECT_FATAL(neterror_usermessage_error_occurred(UmLoadRace{}),
               "invalid message type 16 for neterror_usermessage_error_occurred()");
}

}  // namespace
