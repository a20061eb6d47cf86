// Raw-input records as the system hands them over: a 16-byte header, then
// the HID part (bytes per report, report count, the reports).
#pragma once

#include <QByteArray>

#include <algorithm>
#include <cstring>

#include "util/uLibForms.h"

inline QByteArray Le32(quint32 v) {
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return b;
}

inline QByteArray HidRecord(quint32 sizeHid, quint32 count, const QByteArray& reports,
                            quint32 type = RIM_TYPEHID) {
    const QByteArray body = Le32(sizeHid) + Le32(count) + reports;
    return Le32(type) + Le32(16 + body.size()) + Le32(0) + Le32(0) + body;
}

// A reader that serves one record for every handle.
inline TGetRawInputData ServeRecord(const QByteArray& record) {
    return [record](quintptr, std::uint32_t, void* data, std::uint32_t* size, std::uint32_t) {
        if (!data) {
            *size = record.size();
            return 0;
        }
        const int n = std::min<int>(*size, record.size());
        std::memcpy(data, record.constData(), n);
        return n;
    };
}
