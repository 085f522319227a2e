#pragma once
// The texts that identify the device and its user (hardware address and its MD5, model name,
// device class, system version, language and country) and MD5 texts.
#include <string>

// The device's description for the online services.
struct DeviceInfo {
    std::string machineName;     // the hardware identifier (uname's machine)
    std::string countryCode;     // the locale's country, "XX" when none
    std::string language;        // the first preferred language, "en" when none
    std::string systemVersion;   // "<system version> (<system build>)"
};

// The hardware address of the first interface that is not a loopback and has a 6-byte
// address, as "%02X:%02X:%02X:%02X:%02X:%02X". Empty (logged) when there is none; the
// interface's name goes to interfaceName when given.
std::string GetMacAddress(std::string* interfaceName = nullptr);
// The MD5 text of GetMacAddress.
std::string GetMacAddressMd5();

// The MD5 digest of the text's bytes up to its zero, as 32 lower-case hexadecimal digits.
// Null counts as the empty text.
std::string Md5Text(const char* text);
inline std::string MakeEmptyText() {
    return std::string();
}

// The model name of the device's machine name (uname's machine); empty for any machine the
// table does not know.
void GetDeviceModelName(std::string& out);
// The device class of the machine name, computed once. A PC is class 11.
int GetDeviceClass();
// The system build (the kernel release); empty when it cannot be read.
std::string GetSystemBuild();
void FillDeviceInfo(DeviceInfo& info);

// The tables behind them, for any machine name. An unreadable name (null) is class 5.
const char* DeviceModelNameFor(const char* machine);
int DeviceClassFor(const char* machine);
// Language and country of a locale name such as "pt_BR.UTF-8@euro": the language lower-cased,
// the country upper-cased. "C", "POSIX", empty or unreadable names give neither; a part that
// is missing or malformed is left unchanged.
void ParseLocaleName(const char* name, std::string& language, std::string& country);
