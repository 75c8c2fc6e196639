# The configure-time check of a build's endpoints file (cmake/build-endpoints.cmake):
# every malformed file stops it with a message naming the setting; the sample
# file and a file that unsets values pass and give the tables the engine
# compiles in.
#
#   cmake -DSOURCE_DIR=<repo> -DWORK_DIR=<scratch folder> -P tests/cmake/build_endpoints_test.cmake
cmake_minimum_required(VERSION 3.25)

set(checker ${SOURCE_DIR}/cmake/build-endpoints.cmake)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

# Runs the check on `file`; its exit code and messages, runs of white space
# made one space (CMake wraps long messages), into the two names.
function(run_check file code_var output_var)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -DENDPOINTS_FILE=${file} -DOUTPUT=${WORK_DIR}/out.inc -P ${checker}
    RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(REGEX REPLACE "[ \t\r\n]+" " " output "${out}${err}")
  set(${code_var} "${code}" PARENT_SCOPE)
  set(${output_var} "${output}" PARENT_SCOPE)
endfunction()

set(digest "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef")
# Pairs of a file's text and a piece of the message that refuses it.
set(refused
  [[{"owners": {"feeder": "a"}]] "is not valid JSON"
  [=[[{"owners": {}}]]=] "must hold one JSON object"
  [[{"connect_to": ["github.com:443:127.0.0.1:9"]}]] "\"connect_to\" is a test facility"
  [[{"owners": {}, "ca_file": "ca.pem"}]] "\"ca_file\" is a test facility"
  [[{"owner": {"feeder": "a"}}]] "unknown setting \"owner\""
  [[{"owners": {"feeder_owner": "a"}}]] "unknown setting \"owners.feeder_owner\""
  [[{"hosts": {"github_files": ["a.example.com", "b.example.com", "c.example.com"], "github_cdn": "x.example.com"}}]]
  "unknown setting \"hosts.github_cdn\""
  [[{"owners": []}]] "\"owners\" must be an object"
  [[{"owners": {"feeder": 5}}]] "\"owners.feeder\" must be a string"
  [[{"owners": {"feeder": "two words"}}]] "\"owners.feeder\" must be a GitHub account name"
  [[{"owners": {"feeder": ""}}]] "\"owners.feeder\" must be a GitHub account name"
  [[{"checksum_pins": {"feeder": "0123abc"}}]] "\"checksum_pins.feeder\" must be a SHA-256 digest"
  "{\"checksum_pins\": {\"dlss5_addon\": \"${digest}0\"}}" "\"checksum_pins.dlss5_addon\" must be a SHA-256 digest"
  [[{"checksum_pins": {"dlss5_model": true}}]] "\"checksum_pins.dlss5_model\" must be a string"
  [[{"hosts": {"github_web": "GitHub.com"}}]] "\"hosts.github_web\" must be a lower-case host name"
  [[{"hosts": {"github_api": "api.github.com."}}]] "\"hosts.github_api\" must be a lower-case host name"
  [[{"hosts": {"reshade": "127.0.0.1"}}]] "\"hosts.reshade\" must be a lower-case host name"
  [[{"hosts": {"pcgamingwiki": "wiki.example.com:8443"}}]] "\"hosts.pcgamingwiki\" must be a lower-case host name"
  [[{"hosts": {"github_raw": null}}]] "\"hosts.github_raw\" must be a string"
  [[{"hosts": {"github_files": ["a.example.com", "b.example.com"]}}]] "\"hosts.github_files\" must be an array of three"
  [[{"project_page": "http://example.com/corvane"}]] "\"project_page\" must be an https URL"
  [[{"project_page": "https://me@example.com/corvane"}]] "\"project_page\" must be an https URL"
  [[{"project_page": "https://example.com/a \"quoted\" page"}]] "\"project_page\" must be an https URL"
  [[{"authors": {"reshade": ""}}]] "\"authors.reshade\" must be a non-empty GitHub handle"
  [[{"authors": {"reshade": null}}]] "\"authors.reshade\" must be a string"
)
list(LENGTH refused count)
math(EXPR last "${count} - 1")
foreach(i RANGE 0 ${last} 2)
  list(GET refused ${i} text)
  math(EXPR j "${i} + 1")
  list(GET refused ${j} expected)
  file(WRITE ${WORK_DIR}/endpoints.json "${text}")
  run_check(${WORK_DIR}/endpoints.json code output)
  string(FIND "${output}" "${expected}" found)
  if(code EQUAL 0 OR found EQUAL -1 OR NOT output MATCHES "endpoints.json cannot be compiled in")
    message(SEND_ERROR "${text}: expected a refusal with \"${expected}\", got (exit ${code}):\n${output}")
  endif()
endforeach()

run_check(${WORK_DIR}/missing.json code output)
if(code EQUAL 0 OR NOT output MATCHES "missing.json does not exist")
  message(SEND_ERROR "a missing file: expected a refusal, got (exit ${code}):\n${output}")
endif()

# Accepted files and lines their tables must hold.
run_check(${SOURCE_DIR}/examples/release-endpoints.sample.json code output)
file(READ ${WORK_DIR}/out.inc tables)
if(NOT code EQUAL 0 OR NOT tables MATCHES "kBuildOwners{{\n" OR
   NOT tables MATCHES "{\"feeder\", \"sample-owner-feeder\"}" OR NOT tables MATCHES "kBuildPins{{\n")
  message(SEND_ERROR "the sample file: expected its tables, got (exit ${code}):\n${output}\n${tables}")
endif()
string(TOUPPER "${digest}" upper)
file(WRITE ${WORK_DIR}/endpoints.json "{\"owners\": {\"reframework\": null, \"feeder\": \"Owner.Name_1-x\"},
  \"checksum_pins\": {\"feeder\": \"${upper}\", \"dlss5_model\": null}, \"project_page\": null,
  \"hosts\": {\"github_files\": [\"a.example.com\", \"b.example.com\", \"c.example.com\"], \"reshade\": \"reshade.example\"},
  \"authors\": {\"reframework\": \"github-actions[bot]\"}}")
run_check(${WORK_DIR}/endpoints.json code output)
file(READ ${WORK_DIR}/out.inc tables)
foreach(line
    [[{"reframework", std::nullopt},]]
    [[{"feeder", "Owner.Name_1-x"},]]
    "{\"feeder\", \"${digest}\"},"
    [[{"dlss5_model", std::nullopt},]]
    [[{"project_page", std::nullopt},]]
    [[{"github_files.2", "c.example.com"},]]
    [[{"reshade", "reshade.example"},]]
    [[{"reframework", "github-actions[bot]"},]]
    [[kBuildHosts{{]])
  string(FIND "${tables}" "${line}" found)
  if(NOT code EQUAL 0 OR found EQUAL -1)
    message(SEND_ERROR "a file that unsets values: expected the line ${line}, got (exit ${code}):\n${output}\n${tables}")
  endif()
endforeach()

# Without a file: empty tables.
execute_process(COMMAND ${CMAKE_COMMAND} -DENDPOINTS_FILE= -DOUTPUT=${WORK_DIR}/none.inc -P ${checker}
  RESULT_VARIABLE code)
file(READ ${WORK_DIR}/none.inc tables)
if(NOT code EQUAL 0 OR NOT tables MATCHES "std::array<BuildSetting, 0> kBuildOwners{}")
  message(SEND_ERROR "no file: expected empty tables, got (exit ${code}):\n${tables}")
endif()
