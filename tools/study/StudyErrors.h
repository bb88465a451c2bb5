#pragma once
// The two ways the cache study fails. The sweep front end maps them to exit statuses: bad input is
// a usage error (2), a file that cannot be read is a failure (1). Each message is one line that
// names the offending text or file.

#include <stdexcept>

namespace bcd::study {

// A malformed size, limit, pattern, trace line or bitmap header: the input is at fault.
class TStudyInputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A trace or a directory that cannot be opened or read: the system refused.
class TStudyIoError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace bcd::study
