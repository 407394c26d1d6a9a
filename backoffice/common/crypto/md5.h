// MD5 (RFC 1321) over bytes as stored: the member platform's lower-case form
// signature and the other digests of the back-office units, through the
// suite's one MD5 (platform/crypto). Pure functions and a context used by one
// thread at a time.
#pragma once

#include <string>
#include <string_view>

#include "platform/crypto/digest.h"

namespace backoffice::common {

// The 16 bytes of an MD5 digest.
using Md5Bytes = platform::crypto::Md5Bytes;

// An RFC 1321 context: feed bytes with Update in any pieces, then Finish
// once; the context is wiped afterwards.
using Md5Context = platform::crypto::Md5Context;

// MD5 of the bytes of `text` (GBK or UTF-8 bytes, exactly as given).
Md5Bytes Md5Digest(std::string_view text);

// The digest as 32 lower-case hexadecimal digits, high half of each byte first.
std::string Md5DigestHex(const Md5Bytes& digest);

}  // namespace backoffice::common
