#pragma once
// Writers of JSON: compact text, or an order-keeping nlohmann value. Record writers drive them
// member by member, so the member order on the wire is the declaration order.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace korvanta::core {
class Decimal;
class Date;
}  // namespace korvanta::core

namespace korvanta::json {

class Writer {
 public:
  virtual ~Writer() = default;
  virtual void begin_object() = 0;
  virtual void end_object() = 0;
  virtual void begin_array() = 0;
  virtual void end_array() = 0;
  virtual void key(std::string_view name) = 0;
  virtual void null() = 0;
  virtual void boolean(bool v) = 0;
  virtual void i64(std::int64_t v) = 0;
  virtual void u64(std::uint64_t v) = 0;
  virtual void f64(double v) = 0;
  virtual void string(std::string_view v) = 0;
  virtual void value(const nlohmann::ordered_json& v) = 0;

  // Exact decimals travel as strings in plain notation keeping their scale; dates as
  // "%Y-%m-%d" strings.
  void decimal(const core::Decimal& v);
  void date(const core::Date& v);
};

// Compact JSON text: no spaces, no line breaks.
class TextWriter final : public Writer {
 public:
  void begin_object() override;
  void end_object() override;
  void begin_array() override;
  void end_array() override;
  void key(std::string_view name) override;
  void null() override;
  void boolean(bool v) override;
  void i64(std::int64_t v) override;
  void u64(std::uint64_t v) override;
  void f64(double v) override;
  void string(std::string_view v) override;
  void value(const nlohmann::ordered_json& v) override;

  const std::string& text() const { return out_; }
  std::string take() { return std::move(out_); }
  // Room for a text whose size is known beforehand (a large answer grows without copies).
  void reserve(std::size_t bytes) { out_.reserve(bytes); }

 private:
  void separate();
  void quoted(std::string_view v);
  std::string out_;
  bool first_ = true;
  bool after_key_ = false;
};

// Builds an nlohmann::ordered_json value in place.
class ValueWriter final : public Writer {
 public:
  explicit ValueWriter(nlohmann::ordered_json& root);
  ~ValueWriter() override;
  void begin_object() override;
  void end_object() override;
  void begin_array() override;
  void end_array() override;
  void key(std::string_view name) override;
  void null() override;
  void boolean(bool v) override;
  void i64(std::int64_t v) override;
  void u64(std::uint64_t v) override;
  void f64(double v) override;
  void string(std::string_view v) override;
  void value(const nlohmann::ordered_json& v) override;

 private:
  nlohmann::ordered_json& slot();
  void open(nlohmann::ordered_json&& empty);
  nlohmann::ordered_json& root_;
  std::vector<nlohmann::ordered_json*> stack_;
  std::string key_;
};

// JSON text of a string value, quotes included.
std::string quote(std::string_view v);

}  // namespace korvanta::json
