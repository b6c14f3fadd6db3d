#pragma once
// The standard field providers of instrumentation events
// (CZYRInstruAgent::AddFieldProvider). Each fills the field's name and its
// value when the event is sent; a missing source gives an empty value or
// "None" as noted. They read the registry through the instrumentation
// registry (InstruRegistry.h), the store through CZyrPersistenceData and the
// BIOS through WMI, inside the COM apartment that the agent entered.

#include <string>

class CZYRInstruAgent;

// "VekVersion": the suite's DisplayVersion; "None" when it cannot be read or
// is empty.
void ProvideVekVersion(std::wstring& name, std::wstring& value);
// "LocaleName": the system default locale name; empty on failure.
void ProvideLocaleName(std::wstring& name, std::wstring& value);
// "SoftwareDeviceTag": partner setting "softwaretag"; empty when absent.
void ProvideSoftwareDeviceTag(std::wstring& name, std::wstring& value);
// "ResellerID": partner setting "resellerid"; empty when absent.
void ProvideResellerID(std::wstring& name, std::wstring& value);
// "AffID": the suite's affid query parameter, else the framework's Affid.
void ProvideAffID(std::wstring& name, std::wstring& value);
// "BiosSerialNumber": the BIOS serial number; empty on failure.
void ProvideBiosSerialNumber(std::wstring& name, std::wstring& value);
// "EventVersion": "1.0".
void ProvideEventVersion(std::wstring& name, std::wstring& value);
// "PackageInfo": the store's package ids joined with ";"; empty when none.
void ProvidePackageInfo(std::wstring& name, std::wstring& value);
// "DatabaseContents": the store's JSON text with every double quote made a
// single quote; empty when the store cannot be read.
void ProvideDatabaseContents(std::wstring& name, std::wstring& value);
// "PartnerConfiguration": the current partner's values as "name:value"
// items joined with ","; empty when there are none. "None" when they cannot
// be read, when there are 16 or more, or when any value is longer than 1,024
// characters, cannot be converted to its multibyte form, or holds a
// forbidden character or sequence in that form.
void ProvidePartnerConfiguration(std::wstring& name, std::wstring& value);

// Adds the standard providers above to an event, in the order their fields
// are sent.
void AddStandardFieldProviders(CZYRInstruAgent& agent);
