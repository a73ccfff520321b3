// Parameter records of the two instances: the text files they live in, the
// memory form handed over at Init2, and the state rules of GetParam/SetParam.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "TevrinDll.h"

namespace KWO_Tevrin_NS {

// Instance states shared by both instance kinds.
enum InstanceState : int32_t {
  kStateCreated = 0,
  kStateIdle = 1,     // initialised, not running
  kStateRunning = 2,  // recognising or training
};

// File names inside the model directory.
constexpr const wchar_t* kTrdParamFileName = L"trd.param";
constexpr const wchar_t* kTreParamFileName = L"tre.param";

// Count fields never exceed this after a load or SetParam; negatives stay.
constexpr int32_t kMaxCountField = 5000;
int32_t ClampCountField(int32_t v);
void ClampTrdParam(TrdParam* p);  // nMinDataCount, nMaxDataCount, nLowDataCount
void ClampTreParam(TreParam* p);  // nMinDataCount

// Text form of the files. Parsing is all or nothing and independent of the
// host's locale: on success the whole record is written (clamped for the
// file loaders, see below), on failure nothing is. A detection text that ends
// cleanly after its ninth value keeps `out->nUseTrt` as it was.
bool ParseTrdParamText(const char* text, size_t size, TrdParam* out);
bool ParseTreParamText(const char* text, size_t size, TreParam* out);
std::string FormatTrdParamText(const TrdParam& p);
std::string FormatTreParamText(const TreParam& p);
// "%f" of a float in the C locale ("0.500000", "-inf", "nan").
std::string FormatFixed6(float v);

// File loaders and savers; 1 on success, 0 otherwise. A failed load leaves the
// record untouched and logs nothing; a save replaces the file whole or not at
// all.
int32_t LoadTrdParamFromFile(TrdParam* record, const wchar_t* path);
int32_t SaveTrdParamToFile(const TrdParam* record, const wchar_t* path);
int32_t LoadTreParamFromFile(TreParam* record, const wchar_t* path);
int32_t SaveTreParamToFile(const TreParam* record, const wchar_t* path);

// Memory mode at Init2: exactly sizeof the record, else false (Init2 then
// fails). The detection record is taken as it is, the enrollment record with
// nMinDataCount clamped. Nothing is logged.
bool TrdParamFromMemory(TrdParam* record, const void* data, int32_t size);
bool TreParamFromMemory(TreParam* record, const void* data, int32_t size);

// GetParam: only in the idle state and with a destination; copies the record.
int32_t GetTrdParamInState(int32_t state, const TrdParam& record, TrdParam* out);
int32_t GetTreParamInState(int32_t state, const TreParam& record, TreParam* out);
// SetParam: only in the idle state and with a source; takes the record,
// clamps it, and with a file path (file mode) saves it there: 0 when the save
// fails, though the new values stay in force. A null path is memory mode.
int32_t SetTrdParamInState(int32_t state, TrdParam* record, const TrdParam* in,
                           const wchar_t* filePath);
int32_t SetTreParamInState(int32_t state, TreParam* record, const TreParam* in,
                           const wchar_t* filePath);

}  // namespace KWO_Tevrin_NS
