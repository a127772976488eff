// SPDX-License-Identifier: MIT

#pragma once

#include <QString>
#include <exception>
#include <functional>
#include <optional>

// How the program shows a failure that escapes an event handler: a modal box titled
// "Error" with the innermost message of the exception chain.
namespace ErrorDisplay {

// The text the error box shows for an exception; nullopt for EAbort.
std::optional<QString> ExceptionText(std::exception_ptr exception);
// Shows the error box for the exception (modal, owned by the active window).
void Show(std::exception_ptr exception);
// Runs an event handler, showing whatever escapes it, so that no exception unwinds
// through Qt's own frames.
void Guard(const std::function<void()> &handler);

} // namespace ErrorDisplay
