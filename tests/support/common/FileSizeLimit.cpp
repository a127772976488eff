// SPDX-License-Identifier: MIT

#include "FileSizeLimit.h"

#include <csignal>

FileSizeLimit::FileSizeLimit(qint64 size)
{
    if (getrlimit(RLIMIT_FSIZE, &m_before) != 0)
        qFatal("getrlimit(RLIMIT_FSIZE) failed");
    m_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = m_before;
    limit.rlim_cur = rlim_t(size);
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
        qFatal("setrlimit(RLIMIT_FSIZE) failed");
}

FileSizeLimit::~FileSizeLimit()
{
    setrlimit(RLIMIT_FSIZE, &m_before);
    std::signal(SIGXFSZ, m_handler);
}
