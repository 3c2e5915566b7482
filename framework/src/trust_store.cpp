#include <framework/trust.hpp>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <memory>

namespace framework {
namespace {

X509_STORE* parse_roots() {
  std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> store(X509_STORE_new(), &X509_STORE_free);
  if (!store) return nullptr;
  const std::string_view pem = trusted_roots_pem();
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), &BIO_free);
  if (!bio) return nullptr;
  int added = 0;
  while (X509* certificate = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
    const int ok = X509_STORE_add_cert(store.get(), certificate);
    X509_free(certificate);
    if (!ok) return nullptr;
    ++added;
  }
  // The loop ends on the end of the text, which OpenSSL reports as an error of its own.
  ERR_clear_error();
  return added > 0 ? store.release() : nullptr;
}

}  // namespace

X509_STORE* trusted_roots_store() {
  static X509_STORE* const store = parse_roots();
  return store;
}

}  // namespace framework
