// SPDX-License-Identifier: MIT

#pragma once

#include <memory>

class HttpTestServer;
class TForm1;

// The program's window, made as the program makes it with its settings pointed at the
// loopback server and the key "k3y", and shown.
std::unique_ptr<TForm1> showFormFor(const HttpTestServer &server);
