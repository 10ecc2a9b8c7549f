// Reading site.toml's tables into typed fields, for the configuration's readers (private to
// host/config): each key is bound to a field of a kind, and a key that is not bound, or a
// value of another kind, is an error that names the file and line.
//
// Thread-safety: a reader serves one thread.

#ifndef VANTIQUERY_HOST_CONFIG_TABLE_READER_H_
#define VANTIQUERY_HOST_CONFIG_TABLE_READER_H_

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <toml++/toml.h>

#include "src/frame/result.h"

namespace vantiquery {

// "file:line" of a place in the file.
inline std::string Where(const std::string& file, const toml::source_region& region) {
  return file + ":" + std::to_string(region.begin.line);
}

// Reads the keys of one table of the file into the fields they name. Each key is bound
// to a field of a kind (text, whole number, number, true/false, optional text); a key
// that is not bound, or a value of another kind, is an error naming the file and line.
class TableReader {
 public:
  TableReader(std::string file, std::string prefix) : file_(std::move(file)), prefix_(prefix) {}

  // A text, into a std::string or a std::optional<std::string>.
  template <typename Field>
  TableReader& Text(std::string_view key, Field* field) {
    return Bind(
        key,
        [field](const toml::node& value) {
          if (!value.is_string()) return false;
          *field = value.as_string()->get();
          return true;
        },
        "text");
  }
  TableReader& Integer(std::string_view key, int* field, int low, int high) {
    return Bind(
        key,
        [field, low, high](const toml::node& value) {
          if (!value.is_integer()) return false;
          const int64_t number = value.as_integer()->get();
          if (number < low || number > high) return false;
          *field = static_cast<int>(number);
          return true;
        },
        "a whole number from " + std::to_string(low) + " to " + std::to_string(high));
  }
  TableReader& Number(std::string_view key, double* field) {
    return Bind(
        key,
        [field](const toml::node& value) {
          if (value.is_integer()) {
            *field = static_cast<double>(value.as_integer()->get());
          } else if (value.is_floating_point()) {
            *field = value.as_floating_point()->get();
          } else {
            return false;
          }
          return *field >= 0;
        },
        "a number of 0 or more");
  }
  // A number of 0 or more, or the text "off" (nothing).
  TableReader& NumberOrOff(std::string_view key, std::optional<double>* field) {
    return Bind(
        key,
        [field](const toml::node& value) {
          if (value.is_string()) {
            if (value.as_string()->get() != "off") return false;
            field->reset();
            return true;
          }
          double number = 0;
          if (value.is_integer()) {
            number = static_cast<double>(value.as_integer()->get());
          } else if (value.is_floating_point()) {
            number = value.as_floating_point()->get();
          } else {
            return false;
          }
          if (!(number >= 0)) return false;
          *field = number;
          return true;
        },
        "a number of 0 or more, or \"off\"");
  }
  // A list of texts, into a std::vector<std::string>.
  TableReader& TextList(std::string_view key, std::vector<std::string>* field) {
    return Bind(
        key,
        [field](const toml::node& value) {
          const toml::array* list = value.as_array();
          if (list == nullptr) return false;
          std::vector<std::string> texts;
          for (const toml::node& item : *list) {
            if (!item.is_string()) return false;
            texts.push_back(item.as_string()->get());
          }
          *field = std::move(texts);
          return true;
        },
        "a list of texts");
  }
  // A table of texts (`Name = "value"` pairs), in the file's order.
  TableReader& TextTable(std::string_view key,
                         std::vector<std::pair<std::string, std::string>>* field) {
    return Bind(
        key,
        [field](const toml::node& value) {
          const toml::table* table = value.as_table();
          if (table == nullptr) return false;
          std::vector<std::pair<std::string, std::string>> pairs;
          for (const auto& [name, item] : *table) {
            if (!item.is_string()) return false;
            pairs.emplace_back(std::string(name.str()), item.as_string()->get());
          }
          *field = std::move(pairs);
          return true;
        },
        "a table of texts");
  }
  TableReader& Boolean(std::string_view key, bool* field) {
    return Bind(
        key,
        [field](const toml::node& value) {
          if (!value.is_boolean()) return false;
          *field = value.as_boolean()->get();
          return true;
        },
        "true or false");
  }
  // A key that must never be in the file; `why` says where the value goes instead.
  TableReader& Refused(std::string_view key, std::string why) {
    refused_.emplace_back(std::string(key), std::move(why));
    return *this;
  }

  // Reads `table` into the bound fields; fails on the first key that is unknown, refused
  // or of the wrong kind. `line_of` gets "file:line" per key read.
  Result<void> Read(const toml::table& table, std::map<std::string, std::string>* line_of) {
    for (const auto& [key, value] : table) {
      const std::string name(key.str());
      const std::string at = Where(file_, value.source());
      for (const auto& [refused, why] : refused_) {
        if (refused == name) {
          return Failure(at + ": " + prefix_ + name + " is not read from the file; " + why);
        }
      }
      const auto found = binders_.find(name);
      if (found == binders_.end()) return Failure(at + ": unknown key " + prefix_ + name);
      if (!found->second.read(value)) {
        return Failure(at + ": " + prefix_ + name + " must be " + found->second.kind);
      }
      if (line_of != nullptr) (*line_of)[prefix_ + name] = at;
    }
    return {};
  }

 private:
  struct Binder {
    std::function<bool(const toml::node&)> read;
    std::string kind;
  };

  TableReader& Bind(std::string_view key, std::function<bool(const toml::node&)> read,
                    std::string kind) {
    binders_[std::string(key)] = Binder{std::move(read), std::move(kind)};
    return *this;
  }

  std::string file_;
  std::string prefix_;
  std::map<std::string, Binder> binders_;
  std::vector<std::pair<std::string, std::string>> refused_;
};

// The table under `key`, or nullptr when the file has none; fails when it is not a table.
inline Result<const toml::table*> TableAt(const toml::table& root, std::string_view key,
                                          const std::string& file) {
  const toml::node* node = root.get(key);
  if (node == nullptr) return nullptr;
  if (!node->is_table()) {
    return Failure(Where(file, node->source()) + ": [" + std::string(key) + "] must be a table");
  }
  return node->as_table();
}

}  // namespace vantiquery

#endif  // VANTIQUERY_HOST_CONFIG_TABLE_READER_H_
