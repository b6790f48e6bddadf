/*
 * Computes MD5 with OpenSSL. The streaming calls keep the library's state inside the caller's
 * MD5Context, so MD5Init has to run before MD5Update or MD5Final; the one-shot path goes straight
 * to the library and needs no context.
 */
#include "base/md5.h"

#include <openssl/md5.h>

#include <new>

#include "base/strings/string_number_conversions.h"
#include "base/strings/string_util.h"

namespace base {

namespace {

static_assert(sizeof(MD5_CTX) <= sizeof(MD5Context::storage),
              "MD5Context must hold the library's state");
static_assert(alignof(MD5_CTX) <= alignof(MD5Context));
static_assert(sizeof(MD5Digest::a) == MD5_DIGEST_LENGTH);

MD5_CTX* State(MD5Context* context) {
  // The storage is declared as bytes, so std::launder is needed to reach the MD5_CTX that MD5Init
  // constructed in it.
  return std::launder(reinterpret_cast<MD5_CTX*>(context->storage));
}

}  // namespace

void MD5Init(MD5Context* context) {
  MD5_Init(new (context->storage) MD5_CTX);
}

void MD5Update(MD5Context* context, StringPiece data) {
  MD5_Update(State(context), data.data(), data.size());
}

void MD5Final(MD5Digest* digest, MD5Context* context) {
  MD5_Final(digest->a, State(context));
}

void MD5Sum(const void* data, size_t length, MD5Digest* digest) {
  MD5(static_cast<const uint8_t*>(data), length, digest->a);
}

std::string MD5DigestToBase16(const MD5Digest& digest) {
  return ToLowerASCII(HexEncode(digest.a, sizeof(digest.a)));
}

std::string MD5String(StringPiece str) {
  MD5Digest digest;
  MD5Sum(str.data(), str.size(), &digest);
  return MD5DigestToBase16(digest);
}

}  // namespace base
