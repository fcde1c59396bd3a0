// Where a command that answers in text (who, identities, bans, history, watch) writes,
// and how it lets go of what it built. The front end gives its streams, its host and
// its way of ending.
#pragma once

#include "platform/Host.h"

#include <cstdio>
#include <functional>
#include <memory>

namespace tovra {

struct CommandOutput {
    Host& host;     // the messages, shown as the front end shows them
    std::FILE* out; // the answer
    std::FILE* err; // what the command says beside it
    // Takes what the command built once it is done with it. Freeing large tables record
    // by record takes a while after the answer is written: a front end that ends right
    // after the command may keep it to the process's end instead. Empty: freed at once.
    std::function<void(std::shared_ptr<void> built)> letGo = {};
};

// Hands its object to output.letGo (or frees it) when it goes out of scope.
template <class T> class LetGoAtScopeEnd {
  public:
    LetGoAtScopeEnd(std::unique_ptr<T>& object, const CommandOutput& output)
        : object_(object), output_(output) {}
    LetGoAtScopeEnd(const LetGoAtScopeEnd&) = delete;
    LetGoAtScopeEnd& operator=(const LetGoAtScopeEnd&) = delete;
    ~LetGoAtScopeEnd() {
        if (object_ != nullptr && output_.letGo) {
            output_.letGo(std::shared_ptr<void>(std::move(object_)));
        }
    }

  private:
    std::unique_ptr<T>& object_;
    const CommandOutput& output_;
};

} // namespace tovra
