/*
 * Makes bearer tokens, recognises their shape and compares their hashes. Issuing draws 40 random
 * bytes at once, writes the first 8 as the id and the other 32 as the secret, and hashes the
 * finished text, prefix included. For a presented token, the id can be cut out without the store,
 * and the hash of the whole text is what gets compared.
 */
#include "api_token.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <span>

namespace brevio::agent::api {
namespace {

constexpr std::string_view kPrefix = "brv_";
constexpr std::size_t kIdBytes = 8;
constexpr std::size_t kSecretBytes = 32;

std::string Hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const std::uint8_t byte : bytes) {
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 0x0F]);
  }
  return text;
}

// Upper case is refused because Hex writes lower case only, and a change of case would change the
// token's hash.
bool IsLowerHex(std::string_view text) {
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

bool RandomBytes(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    // getrandom may return fewer bytes than asked or be interrupted by a signal, so the loop goes
    // on from what it has.
    const ssize_t got = getrandom(out.data() + done, out.size() - done, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace

std::optional<IssuedToken> IssueToken() {
  std::array<std::uint8_t, kIdBytes + kSecretBytes> random{};
  if (!RandomBytes(random)) return std::nullopt;
  IssuedToken token;
  token.id = Hex(std::span(random).first(kIdBytes));
  token.text = std::string(kPrefix) + token.id + "_" + Hex(std::span(random).subspan(kIdBytes));
  token.hash = TokenHash(token.text);
  // A plain memset of a buffer about to die may be optimised away; this call is not. The returned
  // text still holds the secret.
  OPENSSL_cleanse(random.data(), random.size());
  return token;
}

std::optional<std::string> TokenId(std::string_view text) {
  // 4 + 16 + 1 + 64 = 85 characters. Checking the length first keeps the fixed positions below,
  // with '_' at 20 and the secret from 21, inside the text.
  constexpr std::size_t kLength = kPrefix.size() + 2 * kIdBytes + 1 + 2 * kSecretBytes;
  if (text.size() != kLength || !text.starts_with(kPrefix)) return std::nullopt;
  const std::string_view id = text.substr(kPrefix.size(), 2 * kIdBytes);
  const std::string_view secret = text.substr(kPrefix.size() + 2 * kIdBytes + 1);
  if (text[kPrefix.size() + 2 * kIdBytes] != '_' || !IsLowerHex(id) || !IsLowerHex(secret)) {
    return std::nullopt;
  }
  return std::string(id);
}

std::string Sha256Hex(std::string_view bytes) {
  std::array<std::uint8_t, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1) {
    throw std::bad_alloc();  // only an allocation inside OpenSSL can fail here
  }
  return Hex(std::span(digest).first(length));
}

std::string TokenHash(std::string_view text) { return Sha256Hex(text); }

bool SameTokenHash(std::string_view presented, std::string_view kept) {
  if (presented.size() != kept.size()) return false;  // both are hex SHA-256: 64 bytes
  return CRYPTO_memcmp(presented.data(), kept.data(), kept.size()) == 0;
}

}  // namespace brevio::agent::api
