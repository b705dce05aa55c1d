#pragma once

#include <cstdio>
#include <string>

namespace orvane::testing {

// "$body*hh\r\n" with the right checksum.
inline std::string NmeaSentence(const std::string& body) {
    int sum = 0;
    for (char c : body) {
        sum ^= static_cast<unsigned char>(c);
    }
    char tail[8];
    std::snprintf(tail, sizeof tail, "*%02X\r\n", sum);
    return "$" + body + tail;
}

// A receiver's RMC sentence for a whole second of the day, with status 'A' (fix) or 'V'.
inline std::string RmcAt(int secondOfDay, char status = 'A') {
    char body[96];
    std::snprintf(body, sizeof body, "GPRMC,%02d%02d%02d,%c,5130.00,N,00007.00,W,0.0,0.0,121226,,",
                  secondOfDay / 3600, secondOfDay / 60 % 60, secondOfDay % 60, status);
    return NmeaSentence(body);
}

}  // namespace orvane::testing
