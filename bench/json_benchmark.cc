// The value tree's JSON reader and writer against RapidJSON (DOM and
// Writer) and nlohmann::json, on the same two 10 MB documents: one of mixed
// objects and numbers, one of long strings full of escapes. The goal: faster
// than nlohmann, within 2x of RapidJSON.
//
// The peers run with their defaults: RapidJSON's parser then does not check
// UTF-8 and its writer escapes only what JSON requires, while ours always
// validate and also escape "<", U+2028 and U+2029.
#include <stddef.h>
#include <stdint.h>

#include <optional>
#include <random>
#include <string>

#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <nlohmann/json.hpp>

#include "base/check.h"
#include "base/json/json_reader.h"
#include "base/json/json_writer.h"
#include "base/values.h"

namespace {

// Builds two JSON texts, each once per process, and times three libraries parsing them and writing
// them back. The benchmark argument picks the text through Document(). Parse cases build and tear
// down a tree in every iteration, while write cases parse once before the loop and time output
// alone. SetLabel then computes throughput from the input text's size, for writers too, so the
// rates share one denominator even where output lengths differ.
constexpr size_t kDocumentSize = 10 << 20;

// [{"id":..., "name":..., "price":..., "ratio":..., "active":...,
//   "tags":[...], "position":{"x":..., "y":..., "z":...}}, ...]
const std::string& MixedDocument() {
  // The first call builds the text and later calls return the same string. It is never deleted, so
  // the returned reference stays valid until exit. Callers fetch it before their timed loop, which
  // keeps generation out of the results.
  static const std::string* document = [] {
    std::mt19937 random(1);
    auto* json = new std::string("[");
    // The size is tested only between elements, so the text ends with the first whole object that
    // reaches the limit, slightly over 10 MB, and stays well-formed. std::to_string prints doubles
    // with six decimals: a draw of 12345 gives the price 123.450000.
    for (int i = 0; json->size() < kDocumentSize; ++i) {
      if (i)
        json->push_back(',');
      *json +=
          "{\"id\":" + std::to_string(i) + ",\"name\":\"item" +
          std::to_string(random() % 100000) +
          "\",\"price\":" + std::to_string(random() % 100000 / 100.0) +
          ",\"ratio\":" + std::to_string(static_cast<double>(random()) / 3e12) +
          ",\"active\":" + (random() % 2 ? "true" : "false") +
          ",\"tags\":[\"a\",\"bb\",\"ccc\"],\"counts\":[" +
          std::to_string(random() % 1000) + "," +
          std::to_string(-static_cast<int>(random() % 1000)) + "," +
          std::to_string(random() % 1000000) +
          "],\"position\":{\"x\":" + std::to_string(random() % 2000) +
          ".25,\"y\":-" + std::to_string(random() % 2000) + ".5,\"z\":1e" +
          std::to_string(random() % 20) + "}}";
    }
    json->push_back(']');
    return json;
  }();
  return *document;
}

// ["...", ...]: strings of about 4 KB with quotes, backslashes, line breaks,
// tabs, "\u" escapes and raw UTF-8.
const std::string& StringsDocument() {
  static const std::string* document = [] {
    static const char* const kPieces[] = {
        "plain words in a sentence ",
        "\\\"quoted\\\" ",
        "back\\\\slash ",
        "line\\nbreak ",
        "tab\\tstop ",
        "caf\xC3\xA9 ",
        "\\u00e9\\u4e2d ",
        "emoji \xF0\x9F\x98\x80 ",
        "\\ud83d\\ude00 ",
        "</tag> ",
    };
    std::mt19937 random(2);
    auto* json = new std::string("[");
    for (int i = 0; json->size() < kDocumentSize; ++i) {
      if (i)
        json->push_back(',');
      json->push_back('"');
      // Counts bytes as they stand in the text, escapes included. The longest piece has 26 bytes,
      // so a string ends between 4096 and 4121 bytes.
      for (size_t length = 0; length < 4096;) {
        const char* piece = kPieces[random() % std::size(kPieces)];
        *json += piece;
        length += strlen(piece);
      }
      json->push_back('"');
    }
    json->push_back(']');
    return json;
  }();
  return *document;
}

const std::string& Document(int which) {
  return which == 0 ? MixedDocument() : StringsDocument();
}

void SetLabel(benchmark::State& state) {
  state.SetLabel(state.range(0) == 0 ? "mixed" : "strings");
  state.SetBytesProcessed(
      state.iterations() *
      static_cast<int64_t>(Document(state.range(0)).size()));
}

void BM_ParseOurs(benchmark::State& state) {
  const std::string& json = Document(state.range(0));
  for (auto _ : state) {
    std::optional<base::Value> value = base::JSONReader::ReadToOptional(json);
    // Keeps a failed parse from being timed as a fast one.
    CHECK(value);
    benchmark::DoNotOptimize(value);
  }
  SetLabel(state);
}

void BM_ParseRapidJSON(benchmark::State& state) {
  const std::string& json = Document(state.range(0));
  for (auto _ : state) {
    // Declared inside the loop, so allocating and freeing the tree's memory is part of the
    // measured time, as for the other two parsers.
    rapidjson::Document document;
    document.Parse(json.data(), json.size());
    CHECK(!document.HasParseError());
    benchmark::DoNotOptimize(document);
  }
  SetLabel(state);
}

void BM_ParseNlohmann(benchmark::State& state) {
  const std::string& json = Document(state.range(0));
  for (auto _ : state) {
    // parse throws on malformed input by default, so no separate check is needed here.
    nlohmann::json document = nlohmann::json::parse(json);
    benchmark::DoNotOptimize(document);
  }
  SetLabel(state);
}

void BM_WriteOurs(benchmark::State& state) {
  const std::optional<base::Value> value =
      base::JSONReader::ReadToOptional(Document(state.range(0)));
  CHECK(value);
  for (auto _ : state) {
    // A fresh string each time means buffer growth is measured; the other writers also start from
    // an empty output.
    std::string out;
    CHECK(base::JSONWriter::Write(*value, &out, 200));
    benchmark::DoNotOptimize(out);
  }
  SetLabel(state);
}

void BM_WriteRapidJSON(benchmark::State& state) {
  const std::string& json = Document(state.range(0));
  rapidjson::Document document;
  document.Parse(json.data(), json.size());
  CHECK(!document.HasParseError());
  for (auto _ : state) {
    rapidjson::StringBuffer buffer;
    // The writer keeps a reference to the buffer, so the buffer must be declared first and outlive
    // it. Accept walks the tree and feeds each value to the writer.
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    document.Accept(writer);
    benchmark::DoNotOptimize(buffer.GetString());
  }
  SetLabel(state);
}

void BM_WriteNlohmann(benchmark::State& state) {
  const nlohmann::json document =
      nlohmann::json::parse(Document(state.range(0)));
  for (auto _ : state) {
    std::string out = document.dump();
    benchmark::DoNotOptimize(out);
  }
  SetLabel(state);
}

// Registers one benchmark for both texts: 0 is the mixed one, 1 the strings.
#define JSON_BENCHMARK(name) \
  BENCHMARK(name)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)

JSON_BENCHMARK(BM_ParseOurs);
JSON_BENCHMARK(BM_ParseRapidJSON);
JSON_BENCHMARK(BM_ParseNlohmann);
JSON_BENCHMARK(BM_WriteOurs);
JSON_BENCHMARK(BM_WriteRapidJSON);
JSON_BENCHMARK(BM_WriteNlohmann);

}  // namespace
