/*
 * Loads or makes 32-byte keys, and computes the MACs, comparisons and random text that rest on
 * them. LoadOrCreateSiteKey starts libsodium, tries the file, and makes a key only when there is
 * none. Creation can be lost to another process, so the file may be read a second time, and the
 * key returned is the one the file holds.
 */
#include "host/admin/site_keys.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <random>
#include <vector>

#include "src/frame/hex.h"
#include "src/platform/atomic_file.h"

namespace vantiquery {
namespace {

// The key in the file at `path`; nothing when there is no such file.
Result<std::optional<SiteKey>> ReadSiteKey(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // Only a missing file counts as "no key yet". Other errors fail, so that an existing key that
  // cannot be opened is not taken for one to be made.
  if (fd < 0 && errno == ENOENT) return std::optional<SiteKey>();
  if (fd < 0) return Failure("cannot read " + path + ": " + std::strerror(errno));
  SiteKey key{};
  struct stat info {};
  // The mode is taken from the open descriptor, so it belongs to the very file being read. Mode
  // 0640 & 077 leaves 040 and is refused; 0600 leaves 0.
  const bool private_file = ::fstat(fd, &info) == 0 && (info.st_mode & 077) == 0;
  const ssize_t got = ::read(fd, key.data(), key.size());
  ::close(fd);
  if (!private_file) {
    return Failure(path + " can be read by others than its owner (chmod 600 it)");
  }
  if (got != static_cast<ssize_t>(key.size())) {
    return Failure(path + " does not hold a key; remove it to make a new one");
  }
  return std::optional<SiteKey>(key);
}

}  // namespace

Result<void> StartSodium(SodiumStart start) {
  // Initialised once even when threads arrive together, and the result is kept: a failed start
  // stays failed for the life of the process.
  static const int started = sodium_init();
  if ((start != nullptr ? start() : started) < 0) return Failure("libsodium could not start");
  return {};
}

Result<SiteKey> LoadOrCreateSiteKey(const std::string& path) {
  if (Result<void> started = StartSodium(); !started) return Failure(started.error());
  Result<std::optional<SiteKey>> existing = ReadSiteKey(path);
  if (!existing) return Failure(existing.error());
  if (*existing) return **existing;
  SiteKey key{};
  randombytes_buf(key.data(), key.size());
  // Made once; a host that loses the race to make it reads the winner's key.
  const Result<bool> made = CreateFileIfAbsent(
      path, std::string_view(reinterpret_cast<const char*>(key.data()), key.size()), 0600);
  if (!made) return Failure(made.error());
  if (*made) return key;
  // Another process took the name first. The key made here is dropped, since whatever it signed
  // would be refused by hosts using the file's key.
  existing = ReadSiteKey(path);
  if (!existing) return Failure(existing.error());
  if (!*existing) return Failure("cannot read " + path + ": it was removed while it was made");
  return **existing;
}

SiteKey RandomSiteKey() {
  SiteKey key{};
  if (StartSodium()) {
    randombytes_buf(key.data(), key.size());
  } else {
    std::random_device device;
    for (unsigned char& byte : key) byte = static_cast<unsigned char>(device());
  }
  return key;
}

std::string MacHex(const SiteKey& key, std::string_view message) {
  unsigned char tag[crypto_auth_BYTES];
  crypto_auth(tag, reinterpret_cast<const unsigned char*>(message.data()), message.size(),
              key.data());
  return HexOfBytes(tag, sizeof tag);
}

bool EqualInConstantTime(std::string_view a, std::string_view b) {
  // sodium_memcmp reads the same number of bytes from both, so the lengths must be found equal
  // first.
  return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string RandomHex(size_t size) {
  std::vector<unsigned char> bytes(size);
  randombytes_buf(bytes.data(), bytes.size());
  return HexOfBytes(bytes.data(), bytes.size());
}

}  // namespace vantiquery
