// The SHA-256 of some bytes in standard base64, computed with the system's CNG.
#include "shell/sha256.h"

#include <windows.h>

#include <bcrypt.h>
#include <wincrypt.h>

namespace quellmar {

std::string base64_sha256(std::string_view bytes) {
  unsigned char digest[32] = {};
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) return {};
  const NTSTATUS status = BCryptHash(algorithm, nullptr, 0, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data())),
                                     static_cast<ULONG>(bytes.size()), digest, sizeof digest);
  BCryptCloseAlgorithmProvider(algorithm, 0);
  if (!BCRYPT_SUCCESS(status)) return {};
  DWORD length = 0;
  const DWORD flags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
  if (!CryptBinaryToStringA(digest, sizeof digest, flags, nullptr, &length)) return {};
  std::string encoded(length, '\0');
  if (!CryptBinaryToStringA(digest, sizeof digest, flags, encoded.data(), &length)) return {};
  encoded.resize(length);  // without the terminating zero the first call counted
  return encoded;
}

}  // namespace quellmar
