/*
 * Validates and stores the network configuration of a device's interfaces. A set call passes the
 * interface check, then the text checks built on parse_ipv4, and only then takes the mutex to
 * compare addresses with the other interfaces and store the result. The checks work on numbers
 * with the first address part in the top byte, while the accepted texts are what is stored.
 * Setting, reading and summarising share one interface array, which is touched only under the
 * mutex.
 */
#include "devices/network.h"

#include "core/errors.h"
#include "core/last_error.h"

namespace qobemu {
namespace devices {
namespace {

const char* interface_name(QOB::NetworkDevice which) {
    switch (which) {
        case QOB::NetworkDevice_LightMachine: return "projector";
        case QOB::NetworkDevice_LeftCamera: return "left camera";
        case QOB::NetworkDevice_RightCamera: return "right camera";
    }
    return "?";
}

// A mask is a run of ones from the top bit; returns its length, or -1 for any other mask.
int prefix_of(std::uint32_t mask) {
    int length = 0;
    while (length < 32 && (mask & (0x80000000u >> length)) != 0) ++length;
    // Length 0 is handled apart because shifting a 32-bit value by 32 is undefined.
    const std::uint32_t expected = length == 0 ? 0 : ~std::uint32_t{0} << (32 - length);
    return mask == expected ? length : -1;
}

bool is_unicast_host(std::uint32_t address, std::uint32_t mask) {
    const std::uint32_t top = address >> 24;
    if (top == 0 || top == 127 || top >= 224) return false;  // "this network", loopback, multicast
    const std::uint32_t host = address & ~mask;
    // Below /31 the all-zero and all-one host parts name the network and its broadcast.
    return (~mask <= 1) || (host != 0 && host != ~mask);
}

std::string quoted(const char* text) { return "'" + std::string(text) + "'"; }

// Checks one text of a configuration; returns an empty string or the reason it is refused.
std::string check_text(const char* label, const char* text, std::uint32_t* value) {
    if (text == nullptr) return std::string(label) + " is missing (null)";
    if (!parse_ipv4(text, value)) {
        return std::string(label) + " " + quoted(text) + " is not a dotted IPv4 address";
    }
    return std::string();
}

struct StaticConfig {
    std::uint32_t address = 0, mask = 0, gateway = 0;
    int prefix = 0;
};

// The reason a static configuration is refused, or an empty string.
std::string check_static(const char* address, const char* mask, const char* gateway,
                         StaticConfig* out) {
    // Each check runs only while no reason has been found, so the first bad text in this order is
    // the one reported, and past the return below all three numbers are set.
    std::string why = check_text("address", address, &out->address);
    if (why.empty()) why = check_text("mask", mask, &out->mask);
    if (why.empty()) why = check_text("gateway", gateway, &out->gateway);
    if (!why.empty()) return why;
    out->prefix = prefix_of(out->mask);
    if (out->prefix <= 0) return "mask " + quoted(mask) + " is not a network prefix";
    if (!is_unicast_host(out->address, out->mask)) {
        return "address " + quoted(address) + " is no host address of its network";
    }
    if (out->gateway == 0) return std::string();  // 0.0.0.0: no gateway
    if ((out->gateway & out->mask) != (out->address & out->mask)) {
        return "gateway " + quoted(gateway) + " is outside the network of " + quoted(address);
    }
    if (out->gateway == out->address || !is_unicast_host(out->gateway, out->mask)) {
        return "gateway " + quoted(gateway) + " is no other host of that network";
    }
    return std::string();
}

}  // namespace

bool parse_ipv4(const char* text, std::uint32_t* out) {
    if (text == nullptr) return false;
    std::uint32_t value = 0;
    const char* p = text;
    for (int part = 0; part < 4; ++part) {
        if (part > 0 && *p++ != '.') return false;
        // Every part needs a digit, so this also refuses an empty text and the gap in "1..2.3".
        if (*p < '0' || *p > '9') return false;
        if (*p == '0' && p[1] >= '0' && p[1] <= '9') return false;  // leading zero
        unsigned number = 0;
        for (int digits = 0; *p >= '0' && *p <= '9'; ++digits, ++p) {
            // A fourth digit is refused before it is added, so number stays at 999 or less and
            // cannot overflow.
            if (digits == 3) return false;
            number = number * 10 + static_cast<unsigned>(*p - '0');
        }
        if (number > 255) return false;
        value = (value << 8) | number;
    }
    if (*p != '\0') return false;
    *out = value;
    return true;
}

int NetworkSettings::check_interface(const char* operation, QOB::NetworkDevice which) const {
    // The unsigned cast turns a negative value into a huge one, so one comparison refuses both
    // ends. The callers index interfaces_ with this value and rely on the check.
    if (static_cast<std::uint32_t>(which) > QOB::NetworkDevice_RightCamera) {
        set_error(kInvalidArgument, std::string(operation) + ": unknown network device " +
                                        std::to_string(static_cast<std::uint32_t>(which)));
        return kInvalidArgument;
    }
    if (which == QOB::NetworkDevice_RightCamera && camera_count(model_) < 2) {
        set_error(kUnsupported, std::string(operation) + ": an " + model_name(model_) +
                                    " device has no right camera");
        return kUnsupported;
    }
    return kOk;
}

int NetworkSettings::set(const char* operation, QOB::NetworkDevice which, QOB::NetworkType type,
                         const char* address, const char* mask, const char* gateway) {
    if (int code = check_interface(operation, which)) return code;
    const std::string where = std::string(operation) + ": " + interface_name(which) + ": ";
    if (type != QOB::NetworkType_DHCP && type != QOB::NetworkType_STATIC) {
        set_error(kInvalidArgument, where + "unknown network type " +
                                        std::to_string(static_cast<std::uint32_t>(type)));
        return kInvalidArgument;
    }
    // Starts as DHCP with empty texts, so storing it unchanged for a DHCP request also clears an
    // earlier static configuration.
    NetworkInterface updated;
    if (type == QOB::NetworkType_DHCP) {
        // Under DHCP the texts are not used, but a text that is given must still be an address:
        // a typo is reported rather than silently dropped.
        const char* labels[] = {"address", "mask", "gateway"};
        const char* texts[] = {address, mask, gateway};
        for (int i = 0; i < 3; ++i) {
            std::uint32_t ignored;
            if (texts[i] == nullptr || texts[i][0] == '\0') continue;
            std::string why = check_text(labels[i], texts[i], &ignored);
            if (!why.empty()) {
                set_error(kInvalidArgument, where + why);
                return kInvalidArgument;
            }
        }
    } else {
        StaticConfig config;
        std::string why = check_static(address, mask, gateway, &config);
        if (!why.empty()) {
            set_error(kInvalidArgument, where + why);
            return kInvalidArgument;
        }
        updated.type = QOB::NetworkType_STATIC;
        updated.address = address;
        updated.mask = mask;
        updated.gateway = gateway;
        updated.prefix_length = config.prefix;
    }

    // The duplicate check and the store share one lock; otherwise two threads could each find the
    // same address free and both take it.
    std::lock_guard<std::mutex> lock(mutex_);
    if (updated.type == QOB::NetworkType_STATIC) {
        for (int i = 0; i < 3; ++i) {
            const NetworkInterface& other = interfaces_[i];
            // The interface being set is skipped, so it can be given its own current address
            // again, for example to change just the gateway.
            if (i == which || other.type != QOB::NetworkType_STATIC) continue;
            // Comparing texts is enough because parse_ipv4 refuses leading zeros, which leaves one
            // spelling per address.
            if (other.address == updated.address) {
                set_error(kInvalidArgument, where + "address " + quoted(address) +
                                                " is already used by the " +
                                                interface_name(static_cast<QOB::NetworkDevice>(i)));
                return kInvalidArgument;
            }
        }
    }
    interfaces_[which] = updated;
    return kOk;
}

int NetworkSettings::get(const char* operation, QOB::NetworkDevice which,
                         NetworkInterface* out) const {
    if (int code = check_interface(operation, which)) return code;
    std::lock_guard<std::mutex> lock(mutex_);
    *out = interfaces_[which];
    return kOk;
}

std::string NetworkSettings::summary() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string out;
    // One entry for the projector plus one per camera, so a device with one camera prints two
    // lines and leaves out the right camera.
    for (int i = 0; i < camera_count(model_) + 1; ++i) {
        const NetworkInterface& n = interfaces_[i];
        std::string value = "DHCP";
        if (n.type == QOB::NetworkType_STATIC) {
            value = "static " + n.address + "/" + std::to_string(n.prefix_length) + ", gateway " +
                    (n.gateway == "0.0.0.0" ? std::string("none") : n.gateway);
        }
        const std::string label =
            interface_name(static_cast<QOB::NetworkDevice>(i)) + std::string(" network");
        out += summary_line(label.c_str(), value);
    }
    return out;
}

}  // namespace devices
}  // namespace qobemu
