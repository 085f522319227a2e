/*
 * Checks the device, hash, network and locale helpers in two ways. Functions that take a name as
 * an argument are run over fixed tables, while those that read the running machine are compared
 * with an independent answer from uname, md5sum or a Python script. Trim and Md5sum bring the
 * command output into comparable form. EnvGuard replaces the locale variables for one case at a
 * time and puts them back, so the host's own settings do not decide the result.
 */
#include "TestSupport.h"
#include "Utils/DeviceUtils.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <sys/utsname.h>

namespace {

// Command output ends in a newline that the fields of utsname lack, so it is cut before comparing.
std::string Trim(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
}

std::string Md5sum(const std::string& text) {
    int status = -1;
    // printf '%s' adds no newline, so md5sum reads exactly the bytes of text. It prints the
    // digest, spaces and a file name, and the cut at the first space keeps the digest.
    std::string out = kztest::runOutput("printf '%s' " + kztest::shellQuote(text) + " | md5sum", &status);
    EXPECT_EQ(status, 0);
    return out.substr(0, out.find(' '));
}

// Sets (or, with null, removes) an environment variable for the scope.
class EnvGuard {
public:
    EnvGuard(const char* name, const char* value) : name_(name) {
        // The old value is copied because setenv may invalidate the pointer from getenv. The
        // optional keeps a variable that was unset apart from one that was empty, so each is
        // restored as it was.
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    }
    ~EnvGuard() {
        if (old_) setenv(name_.c_str(), old_->c_str(), 1);
        else unsetenv(name_.c_str());
    }

private:
    std::string name_;
    std::optional<std::string> old_;
};

TEST(DeviceUtils, ModelNamesByExactMachineName) {
    const std::pair<const char*, const char*> cases[] = {
        {"iPhone1,1", "iPhone 1G"},   {"iPhone1,2", "iPhone 3G"},   {"iPhone2,1", "iPhone 3GS"},
        {"iPhone3,1", "iPhone 4"},    {"iPod1,1", "iPod Touch 1G"}, {"iPod4,1", "iPod Touch 4G"},
        {"iPad1,1", "iPad"},          {"iPad2,3", "iPad 2 (CDMA)"}, {"iPad3,1", "iPad 3 (WIFI)"},
        {"iPad3,3", "iPad 3 (CDMA)"}, {"i386", "Simulator"},
        // Not in the table: the comparison is exact.
        {"iPhone3,2", ""},            {"iPad3,1 ", ""},             {"x86_64", ""},
        {"", ""},
    };
    for (const auto& [machine, model] : cases) EXPECT_STREQ(DeviceModelNameFor(machine), model) << machine;
    EXPECT_STREQ(DeviceModelNameFor(nullptr), "");
}

TEST(DeviceUtils, DeviceClassesByFirstMatchingRule) {
    // The family name alone does not decide: "iPad2,1" gives 7 but "iPad2,5" to "iPad2,7" give 10,
    // and "iPad3,1" gives 8 but "iPad3,4" gives 9. Names that no rule knows, the empty one
    // included, give 11.
    const std::pair<const char*, int> cases[] = {
        {"iPad2,6", 10}, {"iPad2,5", 10}, {"iPad2,7", 10}, {"iPad2,1", 7},  {"iPad3,5", 9},
        {"iPad3,4", 9},  {"iPad3,1", 8},  {"iPod4,1", 5},  {"iPod1,1", 5},  {"iPhone2,1", 1},
        {"iPhone3,3", 2}, {"iPhone4,1", 3}, {"iPhone5,2", 4}, {"iPad1,1", 6}, {"iPhone1,2", 11},
        {"x86_64", 11},  {"aarch64", 11}, {"", 11},
    };
    for (const auto& [machine, deviceClass] : cases) EXPECT_EQ(DeviceClassFor(machine), deviceClass) << machine;
    EXPECT_EQ(DeviceClassFor(nullptr), 5);   // the machine name could not be read
}

TEST(DeviceUtils, ThisMachineIsAPc) {
    struct utsname name;
    ASSERT_EQ(uname(&name), 0);
    EXPECT_EQ(Trim(kztest::runOutput("uname -m")), name.machine);
    // A starting value that no result equals, so the test sees that the text is overwritten even
    // when the model name is empty.
    std::string model = "unset";
    GetDeviceModelName(model);
    EXPECT_EQ(model, DeviceModelNameFor(name.machine));
    EXPECT_EQ(GetDeviceClass(), DeviceClassFor(name.machine));
    EXPECT_EQ(GetDeviceClass(), GetDeviceClass());   // cached
    // Fixed values are expected only on these two architectures; on another host the checks above
    // still compare the functions with each other.
    if (std::string(name.machine) == "x86_64" || std::string(name.machine) == "aarch64") {
        EXPECT_EQ(model, "");
        EXPECT_EQ(GetDeviceClass(), 11);
    }
    EXPECT_EQ(GetSystemBuild(), Trim(kztest::runOutput("uname -r")));
}

TEST(DeviceUtils, Md5TextsEqualMd5sum) {
    const std::string texts[] = {
        "",
        "abc",
        "The quick brown fox jumps over the lazy dog",
        "\xC3\xBC\x6E\xC3\xAF\x63\xC3\xB6\x64\xC3\xA9 \xE2\x9C\x93",   // UTF-8 bytes as they stand
        "line one\nline two\n",
        std::string(10000, 'q'),
    };
    for (const std::string& text : texts) {
        // Only the first 40 bytes go into the trace, which keeps the 10000-byte text out of a
        // failure message.
        SCOPED_TRACE(text.substr(0, 40));
        std::string md5 = Md5Text(text.c_str());
        EXPECT_EQ(md5.size(), 32u);
        EXPECT_EQ(md5, Md5sum(text));
    }
    EXPECT_EQ(Md5Text(nullptr), "d41d8cd98f00b204e9800998ecf8427e");
    // Up to the first zero byte.
    const char withZero[] = "abc\0def";
    EXPECT_EQ(Md5Text(withZero), Md5sum("abc"));
    EXPECT_EQ(MakeEmptyText(), "");
}

TEST(DeviceUtils, MacAddressIsTheFirstHardwareInterfaceInUpperCase) {
    // The first interface by index that is no loopback and has a 6-byte address, from sysfs.
    const char* script =
        "import socket\n"
        "for idx, name in sorted(socket.if_nameindex()):\n"
        "    base = '/sys/class/net/' + name\n"
        "    try:\n"
        "        flags = int(open(base + '/flags').read(), 16)\n"
        "        length = int(open(base + '/addr_len').read())\n"
        "        address = open(base + '/address').read().strip()\n"
        "    except OSError:\n"
        "        continue\n"
        "    if flags & 0x8 or length != 6:\n"
        "        continue\n"
        "    print(name, address.upper())\n"
        "    break\n";
    int status = -1;
    std::string out = Trim(kztest::runOutput(std::string(kztest::python3()) + " -c " + kztest::shellQuote(script), &status));
    ASSERT_EQ(status, 0);
    std::string interfaceName;
    std::string mac = GetMacAddress(&interfaceName);
    // No output means that no interface qualified. The function must then return an empty text,
    // and the rest has nothing to compare.
    if (out.empty()) {
        EXPECT_EQ(mac, "");
        GTEST_SKIP() << "no interface with a hardware address";
    }
    EXPECT_EQ(interfaceName + " " + mac, out);
    // Six bytes as two digits each and five separators: 12 + 5 = 17. The MD5 below is taken over
    // this text, separators included.
    ASSERT_EQ(mac.size(), 17u);
    EXPECT_EQ(GetMacAddressMd5(), Md5sum(mac));
}

TEST(DeviceUtils, LocaleNamesGiveLanguageAndCountry) {
    struct Case {
        const char* name;
        const char* language;
        const char* country;
    };
    const Case cases[] = {
        {"de_AT.UTF-8", "de", "AT"}, {"pt_BR@euro", "pt", "BR"},  {"fr", "fr", "XX"},
        {"EN_us", "en", "US"},       {"ast_ES.UTF-8", "ast", "ES"}, {"C", "en", "XX"},
        {"POSIX", "en", "XX"},       {"C.UTF-8", "en", "XX"},     {"", "en", "XX"},
        {"x", "en", "XX"},           {"english_UK", "en", "XX"},  {"de_A", "de", "XX"},
        {"de_1234", "de", "XX"},
    };
    for (const Case& c : cases) {
        // Set afresh for each name, because ParseLocaleName changes only the parts it accepts.
        // "de_A" replaces the language and leaves "XX", while "english_UK" has no usable language
        // and leaves both, though its country part has two letters.
        std::string language = "en", country = "XX";
        ParseLocaleName(c.name, language, country);
        EXPECT_EQ(language, c.language) << c.name;
        EXPECT_EQ(country, c.country) << c.name;
    }
    std::string language = "en", country = "XX";
    ParseLocaleName(nullptr, language, country);
    EXPECT_EQ(language + country, "enXX");
}

TEST(DeviceUtils, DeviceInfoFromUnameAndTheLocale) {
    struct utsname name;
    ASSERT_EQ(uname(&name), 0);
    struct Case {
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        const char* languageList;
        const char* language;
        const char* country;
    };
    // LC_ALL goes before LC_MESSAGES, and that before LANG. LANGUAGE replaces only the language,
    // by its first entry: "fr:en" over "de_AT.UTF-8" gives "fr" with "AT". An LC_ALL of "C" still
    // hides LANG, so the defaults remain.
    const Case cases[] = {
        {nullptr, nullptr, "de_AT.UTF-8", nullptr, "de", "AT"},
        {nullptr, "it_CH.UTF-8", "de_AT.UTF-8", nullptr, "it", "CH"},
        {"es_MX", "it_CH", "de_AT", nullptr, "es", "MX"},
        {nullptr, nullptr, "de_AT.UTF-8", "fr:en", "fr", "AT"},
        {nullptr, nullptr, nullptr, nullptr, "en", "XX"},
        {"C", nullptr, "de_AT.UTF-8", nullptr, "en", "XX"},
    };
    for (const Case& c : cases) {
        // All four variables are set or removed in every case, since one left over from the host
        // could outrank the one under test. The guards restore them at the end of each pass.
        EnvGuard all("LC_ALL", c.lcAll), messages("LC_MESSAGES", c.lcMessages), lang("LANG", c.lang),
            list("LANGUAGE", c.languageList);
        DeviceInfo info;
        FillDeviceInfo(info);
        EXPECT_EQ(info.language, c.language) << (c.lang ? c.lang : "-");
        EXPECT_EQ(info.countryCode, c.country) << (c.lang ? c.lang : "-");
        EXPECT_EQ(info.machineName, name.machine);
        EXPECT_EQ(info.systemVersion, std::string(name.sysname) + " (" + name.release + ")");
    }
}

} // namespace
