#pragma once

#include <filesystem>
#include <functional>

#include "workflow/book_state.h"

namespace zanbo {

// Runs its action once when the program's entry leaves its scope, after the message loop.
class ExitHook {
public:
    explicit ExitHook(std::function<void()> action) : action_(std::move(action)) {}
    ~ExitHook() {
        if (action_) action_();
    }
    ExitHook(const ExitHook&) = delete;
    ExitHook& operator=(const ExitHook&) = delete;

private:
    std::function<void()> action_;
};

// The exit hook's work: releases the address, title and author, then every chapter text and the
// list itself.
void releaseBookState(BookState& book);

// The directory that holds the running executable.
std::filesystem::path programDirectory();

}  // namespace zanbo
