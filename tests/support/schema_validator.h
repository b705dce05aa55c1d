#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/network_lab.h"

namespace orvane::testing {

// Checks JSON texts against a JSON Schema with a validator that is not ours (python3's
// jsonschema, Debian's python3-jsonschema): one entry per text, empty when it validates, else
// the validator's first complaint. Nothing at all, with `error` set, when the validator could
// not run.
inline std::vector<std::string> ValidateWithJsonSchema(const std::string& schemaPath,
                                                       const std::vector<std::string>& texts,
                                                       const std::string& workFile,
                                                       std::string& error) {
    {
        std::ofstream out(workFile);
        for (const std::string& text : texts) {
            out << text << '\n';
        }
    }
    const std::string script = R"(
import json, sys, jsonschema
schema = json.load(open(sys.argv[1]))
jsonschema.Draft202012Validator.check_schema(schema)
validator = jsonschema.Draft202012Validator(schema)
for line in open(sys.argv[2], encoding='utf-8', errors='surrogateescape'):
    try:
        instance = json.loads(line)
    except ValueError as e:
        print('not JSON: ' + str(e).replace('\n', ' '))
        continue
    errors = sorted(validator.iter_errors(instance), key=lambda e: e.path)
    print(errors[0].message.replace('\n', ' ')[:200] if errors else '')
)";
    std::string out;
    if (Shell("python3 -c " + Quote(script) + " " + Quote(schemaPath) + " " + Quote(workFile),
              &out) != 0) {
        error = "python3 jsonschema failed: " + out;
        return {};
    }
    std::vector<std::string> verdicts;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        verdicts.push_back(line);
    }
    if (verdicts.size() != texts.size()) {
        error = "python3 jsonschema gave " + std::to_string(verdicts.size()) + " verdicts for " +
                std::to_string(texts.size()) + " texts: " + out;
        return {};
    }
    return verdicts;
}

}  // namespace orvane::testing
