#pragma once

// Looks into the Secret Service with the real `secret-tool`, the way a user would.

#include <string>
#include <vector>

namespace telvo::test {

struct ToolResult {
  int exit_code = -1;
  std::string out;
};

// Runs `secret-tool args...` with `input` on its standard input.
ToolResult secret_tool(const std::vector<std::string>& args, const std::string& input = {});

}  // namespace telvo::test
