# json_headers: the header-only JSON library (nlohmann-json) for the window driver's lines and the
# stand-in host's scripts and output. The cross build takes it from the host system through a
# folder that holds nothing else, so /usr/include stays out of its include path.
if(WIN32)
    set(json_include ${CMAKE_BINARY_DIR}/nlohmann-include)
    file(MAKE_DIRECTORY ${json_include})
    file(CREATE_LINK /usr/include/nlohmann ${json_include}/nlohmann SYMBOLIC)
    add_library(json_headers INTERFACE)
    target_include_directories(json_headers SYSTEM INTERFACE ${json_include})
else()
    find_package(nlohmann_json REQUIRED)
    add_library(json_headers INTERFACE)
    target_link_libraries(json_headers INTERFACE nlohmann_json::nlohmann_json)
endif()
