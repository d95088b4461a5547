#pragma once

#include <gtest/gtest.h>

#include <string>

// Names each case of a parameterized test after its row's `name`.
struct RowNameOf {
  template <typename Row>
  std::string operator()(const ::testing::TestParamInfo<Row>& info) const {
    return info.param.name;
  }
};
inline constexpr RowNameOf RowName{};
