#include "platform/md5.h"

#include <windows.h>
#include <bcrypt.h>

#include <string>
#include <system_error>
#include <vector>

namespace zendra::platform {
namespace {

void check(NTSTATUS status, const char* what) {
    if (!BCRYPT_SUCCESS(status)) {
        throw std::system_error(static_cast<int>(status), std::system_category(), what);
    }
}

// Owns the provider and hash handles for one digest, so an early throw releases both.
class Md5Hash {
public:
    Md5Hash() {
        check(BCryptOpenAlgorithmProvider(&algorithm_, BCRYPT_MD5_ALGORITHM, nullptr, 0),
              "BCryptOpenAlgorithmProvider");
        // The hash object's memory is ours to give: Windows Vista allocates none itself (from
        // Windows 7 on a null buffer would do).
        DWORD object_length = 0;
        ULONG written = 0;
        check(BCryptGetProperty(algorithm_, BCRYPT_OBJECT_LENGTH,
                                reinterpret_cast<PUCHAR>(&object_length), sizeof object_length,
                                &written, 0),
              "BCryptGetProperty");
        object_.resize(object_length);
        check(BCryptCreateHash(algorithm_, &hash_, object_.data(),
                               static_cast<ULONG>(object_.size()), nullptr, 0, 0),
              "BCryptCreateHash");
    }
    ~Md5Hash() {
        if (hash_ != nullptr) BCryptDestroyHash(hash_);
        if (algorithm_ != nullptr) BCryptCloseAlgorithmProvider(algorithm_, 0);
    }
    Md5Hash(const Md5Hash&) = delete;
    Md5Hash& operator=(const Md5Hash&) = delete;

    void add(std::string_view bytes) {
        // BCryptHashData takes a ULONG length; feed very large inputs in pieces.
        constexpr std::size_t chunk = 1u << 30;
        while (!bytes.empty()) {
            std::string_view piece = bytes.substr(0, chunk);
            auto* data = reinterpret_cast<PUCHAR>(const_cast<char*>(piece.data()));
            check(BCryptHashData(hash_, data, static_cast<ULONG>(piece.size()), 0),
                  "BCryptHashData");
            bytes.remove_prefix(piece.size());
        }
    }

    Md5Digest finish() {
        Md5Digest digest{};
        check(BCryptFinishHash(hash_, digest.data(), static_cast<ULONG>(digest.size()), 0),
              "BCryptFinishHash");
        return digest;
    }

private:
    BCRYPT_ALG_HANDLE algorithm_ = nullptr;
    std::vector<UCHAR> object_;  // the hash object; outlives hash_, which lives in it
    BCRYPT_HASH_HANDLE hash_ = nullptr;
};

}  // namespace

Md5Digest md5(std::string_view bytes) {
    Md5Hash hash;
    hash.add(bytes);
    return hash.finish();
}

}  // namespace zendra::platform
