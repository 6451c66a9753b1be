/*
 * Checks that a CommandReply delivers one answer to its callback, whether it is answered twice,
 * dropped unanswered or moved.
 */
#include "shell/command.h"

#include <gtest/gtest.h>

#include <vector>

namespace quillora {
namespace {

struct Answers {
  std::vector<CommandAnswer> received;
  CommandReply reply() {
    // The callback keeps this, so an Answers must outlive the replies it hands out and must not be
    // moved.
    return CommandReply([this](CommandAnswer answer) { received.push_back(std::move(answer)); });
  }
};

TEST(CommandReply, AnswersExactlyOnceWhateverHappensToIt) {
  Answers answered_twice;
  {
    CommandReply reply = answered_twice.reply();
    reply.resolve("1");
    reply.reject("late");
  }
  EXPECT_EQ(answered_twice.received, std::vector<CommandAnswer>{CommandAnswer::value("1")});

  Answers dropped;
  { CommandReply reply = dropped.reply(); }
  EXPECT_EQ(dropped.received, std::vector<CommandAnswer>{CommandAnswer::error(kDroppedCommandText)});

  Answers moved;
  {
    CommandReply first = moved.reply();
    CommandReply second = std::move(first);
    CommandReply third = moved.reply();
    third = std::move(second);  // the reply third held is dropped here
    third.reject("failed");
  }
  // Two answers from three variables: first and second are empty after their moves and add nothing
  // when they are destroyed.
  EXPECT_EQ(moved.received,
            (std::vector<CommandAnswer>{CommandAnswer::error(kDroppedCommandText), CommandAnswer::error("failed")}));
}

}  // namespace
}  // namespace quillora
