// Serialises the log's shared formatting buffer, flags, text and queue
// between the main thread and the few threads that may log.
#pragma once

#include <mutex>

std::recursive_mutex& LogLock();
