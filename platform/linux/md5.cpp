/*
 * Hashes the bytes with Qt's MD5 and copies digest.size() bytes of the result into a
 * zero-initialised Md5Digest, returned by value.
 */
#include "platform/md5.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QCryptographicHash>

#include <algorithm>

namespace zendra::platform {

Md5Digest md5(std::string_view bytes) {
    const QByteArray hash =
        QCryptographicHash::hash(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())),
                                 QCryptographicHash::Md5);
    Md5Digest digest{};
    std::copy_n(reinterpret_cast<const std::uint8_t*>(hash.constData()), digest.size(),
                digest.begin());
    return digest;
}

}  // namespace zendra::platform
