#pragma once

namespace kzf {

// The framework asks the game's device class (its own table of device models) through a
// query the game installs; the framework never calls the game itself.
using DeviceClassQuery = int (*)();

// Installs the query (null removes it). Install it before the application is made.
void SetDeviceClassQuery(DeviceClassQuery query);
// The installed query's answer; 11, a device the game does not know, without one.
int QueryDeviceClass();

constexpr int kUnknownDeviceClass = 11;
// The device class whose views take a content scale of 1.41.
constexpr int kThirdGenTabletDeviceClass = 8;

} // namespace kzf
