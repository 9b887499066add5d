// The copies, moves and destruction of UserMessage, compiled here once (see
// usermsg.h).
#include "NetClient/usermsg.h"

namespace netproto {

UserMessage::UserMessage(const UserMessage& other) = default;
UserMessage::UserMessage(UserMessage&& other) noexcept = default;
UserMessage::~UserMessage() = default;
UserMessage& UserMessage::operator=(UserMessage&& other) noexcept = default;

// A copy, then a move: the variant's own copy assignment compiles one more
// walk over every alternative, the costliest of them, for the same result.
UserMessage& UserMessage::operator=(const UserMessage& other) {
  if (this != &other) *this = UserMessage(other);
  return *this;
}

}  // namespace netproto
