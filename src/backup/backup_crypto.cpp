/*
 * Encrypts and decrypts backup containers with AES-256-GCM, under a key that Argon2id derives from
 * the password. A container is a header (magic, three Argon2 costs, salt, nonce), the ciphertext
 * and a closing tag; the header goes into the tag as associated data, so a change to it is noticed
 * as well. The string and the file descriptor functions share encrypt_core and decrypt_core and
 * differ only in the reader and writer they pass. Data passes through in chunks, so decrypted
 * bytes are written before the tag is checked: output counts only once the call has returned a
 * value. Derivations share process-wide limits on how many run at once.
 */
#include "backup/backup_crypto.h"

#include <argon2.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <semaphore>
#include <thread>
#include <vector>

#include "core/error.h"

namespace korvanta::backup::crypto {

namespace {

using Kind = BackupCryptoError::Kind;
// 1 MiB: it bounds the memory of a stream of any length and fits the int lengths that the EVP
// calls take.
constexpr std::size_t kChunk = 1 << 20;

BackupCryptoError key_derivation(std::string text) { return {Kind::KeyDerivation, std::move(text)}; }

// The I/O text stays empty here; the cause is in the crypto member.
StreamError crypto_failure(BackupCryptoError e) {
  return StreamError{StreamError::Where::Crypto, std::move(e), {}};
}
// The crypto member is only a filler here, with Kind::Crypto and no detail, so a caller has to
// look at where before it reads that member.
StreamError io_failure(StreamError::Where where, std::string text) {
  return StreamError{where, {Kind::Crypto, {}}, std::move(text)};
}

// The Argon2 derivations that may run at once: each takes its memory cost and a core.
std::counting_semaphore<>& derivation_slots() {
  // hardware_concurrency may return 0 when the number is unknown; without the max the semaphore
  // would start with no slots and every derivation would wait forever.
  static std::counting_semaphore<> slots(
      static_cast<std::ptrdiff_t>(std::max(1U, std::thread::hardware_concurrency())));
  return slots;
}

// A derivation above the cost we write ourselves (a header may ask up to 1 GiB) runs alone:
// one such container cannot make the process hold a gigabyte per core.
struct LargeDerivations {
  std::mutex one_at_a_time;
  // running is raised only while one_at_a_time is held; peak keeps the highest value it reached.
  std::atomic<std::size_t> running{0}, peak{0};
};
LargeDerivations& large_derivations() {
  static LargeDerivations large;
  return large;
}

// Writes the most significant byte first whatever the machine's byte order: 65536 becomes 00 01 00
// 00.
void put_be32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 24);
  p[1] = static_cast<std::uint8_t>(v >> 16);
  p[2] = static_cast<std::uint8_t>(v >> 8);
  p[3] = static_cast<std::uint8_t>(v);
}
// Each byte is widened to 32 unsigned bits before the shift; a plain byte would be promoted to a
// signed int, and 0x80 shifted by 24 would run into its sign bit.
std::uint32_t get_be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}

// Frees the context on every early return. The allocation can fail and leave null, which both
// cores test before their first EVP call.
struct CipherCtx {
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx{EVP_CIPHER_CTX_new(),
                                                                       &EVP_CIPHER_CTX_free};
};

std::string openssl_text(std::string_view what) { return std::string(what) + " refused"; }

// Reads up to max bytes; 0 only at the end of the input. A failure (Internal) reads as the
// system's text.
using ReadFn = std::function<core::Result<std::size_t>(std::uint8_t*, std::size_t)>;
using WriteFn = std::function<core::Status(const std::uint8_t*, std::size_t)>;

// To be called straight after the failed system call, before another call can overwrite errno.
std::unexpected<core::DomainError> errno_failure() {
  return core::fail(core::DomainError::internal(std::strerror(errno)));
}

// Reads exactly n bytes, or fails.
std::expected<void, StreamError> read_exact(const ReadFn& read, std::uint8_t* out, std::size_t n) {
  // A reader may return less than asked: 48 bytes may come as 30 and then 18, with out and n moved
  // along each time.
  while (n > 0) {
    auto got = read(out, n);
    if (!got) return std::unexpected(io_failure(StreamError::Where::Read, got.error().text()));
    // Zero means the input ended early; without this test the loop would never finish.
    if (*got == 0)
      return std::unexpected(io_failure(StreamError::Where::Read, "unexpected end of file"));
    out += *got;
    n -= *got;
  }
  return {};
}

// Reads until the reader reports the end, so the length need not be known beforehand. Returns the
// size of the whole container, header and tag included.
std::expected<std::uint64_t, StreamError> encrypt_core(const ReadFn& read, const WriteFn& write,
                                                       std::string_view password) {
  std::array<std::uint8_t, kHeaderSize> header{};
  std::memcpy(header.data(), kMagic.data(), kMagic.size());
  // The costs travel in the header, at offsets 8, 12 and 16, and decryption uses those and not the
  // constants. Other constants thus still open older containers, as long as the stored costs stay
  // within the bounds of derive_key.
  put_be32(header.data() + 8, kMemoryCost);
  put_be32(header.data() + 12, kTimeCost);
  put_be32(header.data() + 16, kParallelism);
  std::uint8_t* salt = header.data() + 20;
  std::uint8_t* nonce = header.data() + 36;
  // Salt and nonce are drawn anew for each container, as GCM loses its protection when a nonce is
  // used twice with one key.
  if (RAND_bytes(salt, 16) != 1 || RAND_bytes(nonce, 12) != 1)
    return std::unexpected(crypto_failure({Kind::Crypto, "random source unavailable"}));
  auto key = derive_key(password, std::span<const std::uint8_t, 16>(salt, 16), kMemoryCost,
                        kTimeCost, kParallelism);
  if (!key) return std::unexpected(crypto_failure(key.error()));

  // The order matters: first the cipher, then the nonce length, then key and nonce. The update
  // without an output buffer feeds the header in as associated data, which must come before any
  // plaintext.
  CipherCtx c;
  int len = 0;
  if (!c.ctx || EVP_EncryptInit_ex(c.ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(c.ctx.get(), EVP_CTRL_GCM_SET_IVLEN, 12, nullptr) != 1 ||
      EVP_EncryptInit_ex(c.ctx.get(), nullptr, nullptr, key->data(), nonce) != 1 ||
      EVP_EncryptUpdate(c.ctx.get(), nullptr, &len, header.data(), kHeaderSize) != 1)
    return std::unexpected(crypto_failure({Kind::Crypto, openssl_text("cipher set-up")}));
  // Written only after the key and the cipher are ready, so a failure up to here leaves the output
  // untouched.
  if (auto ok = write(header.data(), header.size()); !ok)
    return std::unexpected(io_failure(StreamError::Where::Write, ok.error().text()));

  std::uint64_t total = kHeaderSize;
  std::vector<std::uint8_t> in(kChunk), out(kChunk + 16);
  // GCM allows at most 2^39 - 256 bits of plaintext under one nonce.
  constexpr std::uint64_t kGcmLimit = (std::uint64_t{1} << 36) - 32;
  std::uint64_t plain = 0;
  while (true) {
    auto got = read(in.data(), in.size());
    if (!got) return std::unexpected(io_failure(StreamError::Where::Read, got.error().text()));
    if (*got == 0) break;
    // Counted before the chunk is encrypted, so the chunk that would cross the limit is never
    // processed; the chunks before it have already been written.
    plain += *got;
    if (plain > kGcmLimit)
      return std::unexpected(crypto_failure({Kind::Crypto, "plaintext too long for AES-GCM"}));
    if (EVP_EncryptUpdate(c.ctx.get(), out.data(), &len, in.data(), static_cast<int>(*got)) != 1)
      return std::unexpected(crypto_failure({Kind::Crypto, openssl_text("encryption")}));
    if (auto ok = write(out.data(), static_cast<std::size_t>(len)); !ok)
      return std::unexpected(io_failure(StreamError::Where::Write, ok.error().text()));
    total += static_cast<std::uint64_t>(len);
  }
  // The tag exists only after the final call, hence its place at the end of the container, which
  // lets the data be written in one pass.
  std::array<std::uint8_t, kTagSize> tag{};
  if (EVP_EncryptFinal_ex(c.ctx.get(), out.data(), &len) != 1 ||
      EVP_CIPHER_CTX_ctrl(c.ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, tag.data()) != 1)
    return std::unexpected(crypto_failure({Kind::Crypto, openssl_text("encryption")}));
  if (len > 0) {  // GCM buffers nothing; kept for the cipher's contract
    if (auto ok = write(out.data(), static_cast<std::size_t>(len)); !ok)
      return std::unexpected(io_failure(StreamError::Where::Write, ok.error().text()));
    total += static_cast<std::uint64_t>(len);
  }
  if (auto ok = write(tag.data(), tag.size()); !ok)
    return std::unexpected(io_failure(StreamError::Where::Write, ok.error().text()));
  return total + kTagSize;
}

// size must be the exact length of the container: it alone tells where the ciphertext stops and
// the tag begins. Returns the number of plaintext bytes.
std::expected<std::uint64_t, StreamError> decrypt_core(std::uint64_t size, const ReadFn& read,
                                                       const WriteFn& write,
                                                       std::string_view password) {
  // The length test comes before the magic test.
  if (size < kOverhead) return std::unexpected(crypto_failure({Kind::TooShort, {}}));
  std::array<std::uint8_t, kHeaderSize> header{};
  if (auto ok = read_exact(read, header.data(), header.size()); !ok)
    return std::unexpected(ok.error());
  // Tested before the key is derived, so a file of another kind is refused without the cost of
  // Argon2.
  if (std::memcmp(header.data(), kMagic.data(), kMagic.size()) != 0)
    return std::unexpected(crypto_failure({Kind::NotABackup, {}}));
  // The costs are taken from the header before the tag can confirm them, so the bounds in
  // derive_key are what limits the memory and time a damaged header can ask for.
  auto key = derive_key(password, std::span<const std::uint8_t, 16>(header.data() + 20, 16),
                        get_be32(header.data() + 8), get_be32(header.data() + 12),
                        get_be32(header.data() + 16));
  if (!key) return std::unexpected(crypto_failure(key.error()));

  CipherCtx c;
  int len = 0;
  if (!c.ctx || EVP_DecryptInit_ex(c.ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(c.ctx.get(), EVP_CTRL_GCM_SET_IVLEN, 12, nullptr) != 1 ||
      EVP_DecryptInit_ex(c.ctx.get(), nullptr, nullptr, key->data(), header.data() + 36) != 1 ||
      EVP_DecryptUpdate(c.ctx.get(), nullptr, &len, header.data(), kHeaderSize) != 1)
    return std::unexpected(crypto_failure({Kind::Crypto, openssl_text("cipher set-up")}));

  // Cannot wrap below zero, because shorter input was refused above.
  std::uint64_t left = size - kOverhead;
  std::uint64_t total = 0;
  std::vector<std::uint8_t> in(kChunk), out(kChunk + 16);
  // 2.5 MiB of ciphertext is taken as 1, 1 and 0.5 MiB. Never reading more than is left keeps the
  // tag out of the cipher; with nothing left the tag is read at once.
  while (left > 0) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, kChunk));
    if (auto ok = read_exact(read, in.data(), n); !ok) return std::unexpected(ok.error());
    if (EVP_DecryptUpdate(c.ctx.get(), out.data(), &len, in.data(), static_cast<int>(n)) != 1)
      return std::unexpected(crypto_failure({Kind::Crypto, openssl_text("decryption")}));
    // This plaintext is not verified yet. Whoever owns the output must discard it if the call ends
    // in an error.
    if (auto ok = write(out.data(), static_cast<std::size_t>(len)); !ok)
      return std::unexpected(io_failure(StreamError::Where::Write, ok.error().text()));
    total += static_cast<std::uint64_t>(len);
    left -= n;
  }
  std::array<std::uint8_t, kTagSize> tag{};
  if (auto ok = read_exact(read, tag.data(), tag.size()); !ok) return std::unexpected(ok.error());
  // The expected tag has to be set before the final call, which does the comparison.
  if (EVP_CIPHER_CTX_ctrl(c.ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) != 1)
    return std::unexpected(crypto_failure({Kind::Crypto, openssl_text("tag")}));
  // A wrong password and a changed byte anywhere look the same: the tag does not verify.
  if (EVP_DecryptFinal_ex(c.ctx.get(), out.data(), &len) != 1)
    return std::unexpected(crypto_failure({Kind::WrongPassword, {}}));
  return total;
}

// Passes short reads on as they come, and repeats a read that a signal interrupted. The descriptor
// is borrowed and not closed.
ReadFn fd_reader(int fd) {
  return [fd](std::uint8_t* buf, std::size_t max) -> core::Result<std::size_t> {
    while (true) {
      const ssize_t n = ::read(fd, buf, max);
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno != EINTR) return errno_failure();
    }
  };
}
WriteFn fd_writer(int fd) {
  return [fd](const std::uint8_t* buf, std::size_t n) -> core::Status {
    // A write may take only part of the buffer: of 100 bytes with 60 taken, the loop goes on with
    // the last 40.
    while (n > 0) {
      const ssize_t w = ::write(fd, buf, n);
      if (w < 0) {
        if (errno == EINTR) continue;
        return errno_failure();
      }
      buf += w;
      n -= static_cast<std::size_t>(w);
    }
    return {};
  };
}
// Consumes the caller's own view through the reference, so that view must outlive the reader. Once
// it is empty the reader returns 0, which is its end of input.
ReadFn view_reader(std::string_view& rest) {
  return [&rest](std::uint8_t* buf, std::size_t max) -> core::Result<std::size_t> {
    const std::size_t n = std::min(max, rest.size());
    std::memcpy(buf, rest.data(), n);
    rest.remove_prefix(n);
    return n;
  };
}
// Appends to the caller's string by reference, which must outlive the writer.
WriteFn string_writer(std::string& out) {
  return [&out](const std::uint8_t* buf, std::size_t n) -> core::Status {
    out.append(reinterpret_cast<const char*>(buf), n);
    return {};
  };
}

}  // namespace

// The detail is shown only for the two kinds that carry one. Without a default case, a compiler
// that warns about unhandled enumerators points here when a kind is added.
std::string BackupCryptoError::display() const {
  switch (kind) {
    case Kind::NotABackup: return "Niet een geldige Korvanta-backup";
    case Kind::WrongPassword: return "Onjuist backup-wachtwoord";
    case Kind::KeyDerivation: return "Key derivation mislukt: " + detail;
    case Kind::Crypto: return "Decrypt/encrypt mislukt: " + detail;
    case Kind::TooShort: return "Backup-bestand is te kort om geldig te zijn";
  }
  return {};
}

// The memory test multiplies in 64 bits: a parallelism of 2^29 times 8 would wrap to 0 in 32 bits
// and pass. With a parallelism of 4, a memory cost of 31 is refused and 32 passes. The tests come
// before any lock or slot is taken, so refused costs never wait.
std::expected<Key, BackupCryptoError> derive_key(std::string_view password,
                                                 std::span<const std::uint8_t, 16> salt,
                                                 std::uint32_t m_cost, std::uint32_t t_cost,
                                                 std::uint32_t parallelism) {
  // The four tests of the container format, in their order, then our upper bounds.
  if (m_cost < 8 || std::uint64_t{m_cost} < 8 * std::uint64_t{parallelism})
    return std::unexpected(key_derivation("memory cost is too small"));
  if (t_cost < 1) return std::unexpected(key_derivation("time cost is too small"));
  // A parallelism of 0 passes the memory test, as 8 times 0 is 0, and is caught here.
  if (parallelism < 1) return std::unexpected(key_derivation("not enough threads"));
  if (parallelism > 16'777'215) return std::unexpected(key_derivation("too many threads"));
  if (m_cost > kMaxMemoryCost) return std::unexpected(key_derivation("memory cost is too large"));
  if (t_cost > kMaxTimeCost) return std::unexpected(key_derivation("time cost is too large"));
  if (parallelism > kMaxParallelism) return std::unexpected(key_derivation("too many threads"));

  Key key{};
  // An empty view may hold a null pointer; the context is then given this byte's address with a
  // length of 0.
  std::uint8_t empty = 0;
  // The context wants a writable pointer, so the salt is handed over as a copy.
  std::array<std::uint8_t, 16> salt_copy{};
  std::copy(salt.begin(), salt.end(), salt_copy.begin());
  // Zeroed, so the fields not set below (secret, associated data, memory callbacks) stay unset and
  // Argon2 allocates its memory itself.
  argon2_context ctx{};
  ctx.out = key.data();
  ctx.outlen = static_cast<std::uint32_t>(key.size());
  ctx.pwd = password.empty() ? &empty
                             : reinterpret_cast<std::uint8_t*>(const_cast<char*>(password.data()));
  ctx.pwdlen = static_cast<std::uint32_t>(password.size());
  ctx.salt = salt_copy.data();
  ctx.saltlen = static_cast<std::uint32_t>(salt_copy.size());
  ctx.t_cost = t_cost;
  ctx.m_cost = m_cost;
  // Lanes are part of the result, threads are not: a container made with 4 lanes gives the same
  // key on one thread.
  ctx.lanes = parallelism;
  ctx.threads = 1;  // one core per derivation; the slots below bound how many run at once
  ctx.version = ARGON2_VERSION_13;
  ctx.flags = ARGON2_DEFAULT_FLAGS;

  // Taken before a slot and held until the return. The other way round, large derivations waiting
  // for each other would occupy the slots and hold up the ordinary ones.
  std::unique_lock<std::mutex> alone;
  if (m_cost > kMemoryCost) alone = std::unique_lock(large_derivations().one_at_a_time);
  derivation_slots().acquire();
  if (alone) {
    auto& large = large_derivations();
    const std::size_t now = ++large.running;
    std::size_t peak = large.peak.load();
    // A failed exchange loads the current peak into the local copy, so the loop ends once the
    // value is stored or another thread has stored one at least as high.
    while (now > peak && !large.peak.compare_exchange_weak(peak, now)) {
    }
  }
  const int rc = argon2_ctx(&ctx, Argon2_id);
  if (alone) --large_derivations().running;
  // Given back before the result is looked at, so a failed derivation does not keep its slot.
  derivation_slots().release();
  if (rc != ARGON2_OK) return std::unexpected(key_derivation(argon2_error_message(rc)));
  return key;
}

// The highest number since the process started, 0 before the first large derivation; it is never
// lowered.
std::size_t peak_large_derivations() { return large_derivations().peak.load(); }

// Looks at the leading magic only; a truncated container also passes, and its length is judged by
// decrypt.
bool is_container(std::string_view bytes) { return bytes.starts_with(kMagic); }

std::expected<std::string, BackupCryptoError> encrypt(std::string_view plaintext,
                                                      std::string_view password) {
  std::string out;
  out.reserve(plaintext.size() + kOverhead);
  // The reader uses up this copy of the view, not the parameter.
  std::string_view rest = plaintext;
  auto done = encrypt_core(view_reader(rest), string_writer(out), password);
  if (!done) return std::unexpected(done.error().crypto);  // memory I/O cannot fail
  return out;
}

// On failure the partly filled string is dropped, so unverified plaintext does not reach the
// caller.
std::expected<std::string, BackupCryptoError> decrypt(std::string_view container,
                                                      std::string_view password) {
  std::string out;
  // Without this test a container shorter than the overhead would wrap the subtraction and ask for
  // an enormous reservation, before decrypt_core could report it as too short.
  if (container.size() >= kOverhead) out.reserve(container.size() - kOverhead);
  std::string_view rest = container;
  auto done = decrypt_core(container.size(), view_reader(rest), string_writer(out), password);
  if (!done) return std::unexpected(done.error().crypto);
  return out;
}

// Reads from the descriptor's current position to its end. Both descriptors stay open, and nothing
// is synced to disk here.
std::expected<std::uint64_t, StreamError> encrypt_stream(int in_fd, int out_fd,
                                                         std::string_view password) {
  return encrypt_core(fd_reader(in_fd), fd_writer(out_fd), password);
}

// Takes size bytes from the current position and leaves what follows unread. After an error out_fd
// may already hold plaintext, which the caller has to throw away.
std::expected<std::uint64_t, StreamError> decrypt_stream(int in_fd, std::uint64_t size, int out_fd,
                                                         std::string_view password) {
  return decrypt_core(size, fd_reader(in_fd), fd_writer(out_fd), password);
}

}  // namespace korvanta::backup::crypto
