// The taste registry (customer requests, 客户要求): tastes and their classes
// read from "txt\客户要求表.TXT" and "txt\客户要求类别表.TXT". Texts are UTF-8.
// One process-wide instance (GetKouwMgr); no lock (used under the request lock
// or on the main thread).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "gateway/data/object_list.h"

namespace gateway::data {

// One taste, or the entry of a taste class.
struct TKouw {
  std::string Code;
  std::string Name;
  std::string Tag;
  // A taste: the Code of its class entry; a class entry: its own Code; empty
  // for an unclassified taste.
  std::string ClassCode;
  std::int32_t Kind = 0;
  std::string Price;
  std::int32_t PriceType = 0;
};

class TKouwList : public TObjectList<TKouw> {};

class TKouwMgr : public TKouwList {
 public:
  // The first entry whose Code equals `code` ignoring case; -1 when none.
  int IndexOfCode(std::string_view code) const override;
  // The Code of the first entry whose Name equals `name` ignoring case; empty
  // for an empty name or none.
  std::string CodeOfName(std::string_view name) const;
  // Comma-separated codes to comma-separated names: each piece (empty pieces
  // dropped) becomes the Name of the entry with that code, or stays when there
  // is none.
  std::string CodesToNames(std::string_view codes) const;
  // Clears the registry and reads the two taste tables; a failure ends the
  // step it happens in, keeping the entries made so far. Never throws.
  void LoadFromFiles();
  // The newest last-write time of the two taste tables (TablesAge).
  static std::int32_t TablesAge();
};

// The process-wide registry, created and loaded on first use.
TKouwMgr& GetKouwMgr();

}  // namespace gateway::data
