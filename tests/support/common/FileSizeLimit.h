// SPDX-License-Identifier: MIT

#pragma once

#include <QtGlobal>

#include <sys/resource.h>

// While it lives, a write that would make a file larger than size bytes fails with EFBIG,
// and the signal that would end the process for it is ignored: a full disk that holds
// for root too. Unix only.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(qint64 size);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    rlimit m_before{};
    void (*m_handler)(int) = nullptr;
};
