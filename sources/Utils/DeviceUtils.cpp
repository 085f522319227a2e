/*
 * Turns what the system reports through uname, getifaddrs and the locale variables into texts and
 * codes that identify the device. The queries read the machine and hand what they found to table
 * lookups or to ParseLocaleName, which take plain text and so can be run for any name. Failures
 * come back as an empty text, a default or a fixed class. Only the device class is remembered
 * between calls; the rest is read afresh each time.
 */
#include "Utils/DeviceUtils.h"

#include "kzf/console/Console.h"

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <openssl/evp.h>
#include <sys/socket.h>
#include <sys/utsname.h>

namespace {

struct ModelName {
    const char* machine;
    const char* model;
};

const ModelName kModelNames[] = {
    {"iPhone1,1", "iPhone 1G"},     {"iPhone1,2", "iPhone 3G"},     {"iPhone2,1", "iPhone 3GS"},
    {"iPhone3,1", "iPhone 4"},      {"iPod1,1", "iPod Touch 1G"},   {"iPod2,1", "iPod Touch 2G"},
    {"iPod3,1", "iPod Touch 3G"},   {"iPod4,1", "iPod Touch 4G"},   {"iPad1,1", "iPad"},
    {"iPad2,1", "iPad 2 (WIFI)"},   {"iPad2,2", "iPad 2 (GSM)"},    {"iPad2,3", "iPad 2 (CDMA)"},
    {"iPad3,1", "iPad 3 (WIFI)"},   {"iPad3,2", "iPad 3 (GSM)"},    {"iPad3,3", "iPad 3 (CDMA)"},
    {"i386", "Simulator"},
};

// Substring tests in order; the first rule with any matching text gives the class.
struct ClassRule {
    // Places a rule does not fill are null through aggregate initialisation, and DeviceClassFor
    // skips them.
    const char* texts[4];
    int deviceClass;
};

// A narrower text must stand before the wider one it contains: "iPad2,5" gives 10 here, but would
// give 7 if the "iPad2" rule came first.
const ClassRule kClassRules[] = {
    {{"iPod1", "iPod2", "iPod3", "iPod4"}, 5},
    {{"iPhone2"}, 1},
    {{"iPhone3"}, 2},
    {{"iPhone4"}, 3},
    {{"iPhone5"}, 4},
    {{"iPad1"}, 6},
    {{"iPad2,5", "iPad2,6", "iPad2,7"}, 10},
    {{"iPad2"}, 7},
    {{"iPad3,4", "iPad3,5", "iPad3,6"}, 9},
    {{"iPad3"}, 8},
};

constexpr int kOtherDeviceClass = 11;
constexpr int kUnreadableDeviceClass = 5;

bool ReadUname(struct utsname& name) {
    return uname(&name) == 0;
}

// The first non-empty variable of the list, or null.
const char* FirstSet(std::initializer_list<const char*> names) {
    for (const char* n : names) {
        const char* value = std::getenv(n);
        if (value && *value) return value;
    }
    return nullptr;
}

} // namespace

// --- tables --------------------------------------------------------------------------------

const char* DeviceModelNameFor(const char* machine) {
    if (!machine) return "";
    for (const ModelName& m : kModelNames)
        if (std::strcmp(m.machine, machine) == 0) return m.model;
    return "";
}

int DeviceClassFor(const char* machine) {
    if (!machine) return kUnreadableDeviceClass;
    for (const ClassRule& rule : kClassRules)
        for (const char* text : rule.texts)
            if (text && std::strstr(machine, text)) return rule.deviceClass;
    return kOtherDeviceClass;
}

void ParseLocaleName(const char* name, std::string& language, std::string& country) {
    // Traced for "pt_BR.UTF-8": n stops at 2 on '_', so the language is "pt"; rest is "BR.UTF-8",
    // m stops at 2 on '.', so the country is "BR". The language is stored before the country is
    // looked at, so a malformed country part still leaves a new language.
    if (!name || !*name || std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0) return;
    auto isEnd = [](char c) { return c == '\0' || c == '_' || c == '.' || c == '@' || c == '-'; };
    size_t n = 0;
    while (std::isalpha(static_cast<unsigned char>(name[n])) && n < 4) ++n;
    // The count stops at 4, one past the longest accepted code, so a word such as "english" is
    // refused without being read to its end.
    if (n < 2 || n > 3 || !isEnd(name[n])) return;
    language.assign(name, n);
    for (char& c : language) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (name[n] != '_' && name[n] != '-') return;
    const char* rest = name + n + 1;
    size_t m = 0;
    while (std::isalpha(static_cast<unsigned char>(rest[m])) && m < 4) ++m;
    // "zh-Hans" ends here with m at 4: the language is set and the country keeps the caller's
    // value.
    if (m < 2 || m > 3 || (rest[m] != '\0' && rest[m] != '.' && rest[m] != '@')) return;
    country.assign(rest, m);
    for (char& c : country) c = char(std::toupper(static_cast<unsigned char>(c)));
}

// --- device queries ------------------------------------------------------------------------

std::string GetMacAddress(std::string* interfaceName) {
    struct ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        kzf::Println("Error: getifaddrs");
        return std::string();
    }
    std::string text;
    for (struct ifaddrs* i = list; i; i = i->ifa_next) {
        // ifa_addr may be null. Only AF_PACKET entries carry a link-layer address, which the cast
        // below relies on.
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_PACKET || (i->ifa_flags & IFF_LOOPBACK)) continue;
        const auto* link = reinterpret_cast<const struct sockaddr_ll*>(i->ifa_addr);
        if (link->sll_halen != 6) continue;
        // Six pairs of digits, five colons and the closing zero.
        char buffer[18];
        const unsigned char* a = link->sll_addr;
        std::snprintf(buffer, sizeof buffer, "%02X:%02X:%02X:%02X:%02X:%02X", a[0], a[1], a[2], a[3], a[4], a[5]);
        text = buffer;
        if (interfaceName) *interfaceName = i->ifa_name ? i->ifa_name : "";
        break;
    }
    freeifaddrs(list);
    if (text.empty()) kzf::Println("Error: no interface with a hardware address");
    return text;
}

std::string GetMacAddressMd5() {
    std::string md5 = Md5Text(GetMacAddress().c_str());
    kzf::ReportError("\n\n md5MacAddr %s \n\n", md5.c_str());
    return md5;
}

std::string Md5Text(const char* text) {
    if (!text) text = "";
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!EVP_Digest(text, std::strlen(text), digest, &length, EVP_md5(), nullptr) || length != 16) {
        kzf::Println("Error: MD5 digest unavailable");
        return std::string();
    }
    static const char kHex[] = "0123456789abcdef";
    std::string out(32, '0');
    // The high half of each byte comes first: 0xA7 becomes "a7".
    for (unsigned i = 0; i < 16; ++i) {
        out[2 * i] = kHex[digest[i] >> 4];
        out[2 * i + 1] = kHex[digest[i] & 15];
    }
    return out;
}

void GetDeviceModelName(std::string& out) {
    struct utsname name;
    out = ReadUname(name) ? DeviceModelNameFor(name.machine) : "";
}

int GetDeviceClass() {
    // Zero means not yet computed; no class in the rules or constants is 0. Threads that arrive
    // together compute the value from the same machine name, so it does not matter which stores
    // last.
    static std::atomic<int> cached{0};
    int value = cached.load(std::memory_order_acquire);
    if (value == 0) {
        struct utsname name;
        value = DeviceClassFor(ReadUname(name) ? name.machine : nullptr);
        cached.store(value, std::memory_order_release);
    }
    return value;
}

std::string GetSystemBuild() {
    struct utsname name;
    return ReadUname(name) ? std::string(name.release) : std::string();
}

void FillDeviceInfo(DeviceInfo& info) {
    struct utsname name;
    bool named = ReadUname(name);
    info.machineName = named ? name.machine : "";
    // The defaults stand unless ParseLocaleName replaces them; it accepts the null that FirstSet
    // gives when no variable is set.
    std::string language = "en", country = "XX";
    ParseLocaleName(FirstSet({"LC_ALL", "LC_MESSAGES", "LANG"}), language, country);
    // The preferred-language list ("fr:en") comes first for the language.
    if (const char* preferred = FirstSet({"LANGUAGE"})) {
        std::string first(preferred, std::strcspn(preferred, ":"));
        // Only the language is taken from this list: with just LANG "pt_BR.UTF-8" and LANGUAGE
        // "fr:en" set, the result is "fr" and "BR".
        std::string ignoredCountry;
        ParseLocaleName(first.c_str(), language, ignoredCountry);
    }
    info.language = language;
    info.countryCode = country;
    info.systemVersion = std::string(named ? name.sysname : "") + " (" + GetSystemBuild() + ")";
}
