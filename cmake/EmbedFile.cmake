file(READ "${IN}" src)
file(WRITE "${OUT}" "namespace shaders { extern const char ${NAME}[];\n"
  "const char ${NAME}[] = R\"glsl(${src})glsl\"; }\n")
