// Prints the answer schema the interviewer sends to the local model, for the turns given as a JSON
// array in the first argument, so the page's tests can check it with a JSON Schema validator.
#include <iostream>

#include "ai/contract.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: ai_response_schema TURNS_JSON\n";
    return 64;
  }
  auto turns_json = nlohmann::json::parse(argv[1], nullptr, false);
  std::vector<quellmar::ai::Turn> turns;
  if (turns_json.is_array()) {
    for (const auto& value : turns_json) {
      auto turn = quellmar::ai::read_turn(value);
      if (!turn) {
        std::cerr << turn.error() << '\n';
        return 65;
      }
      turns.push_back(std::move(*turn));
    }
  }
  std::cout << quellmar::ai::response_schema(turns).dump() << '\n';
  return 0;
}
