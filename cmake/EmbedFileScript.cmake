file(READ ${INPUT} content)
file(WRITE ${OUTPUT} "inline constexpr char ${NAME}[] = R\"kora_embed(${content})kora_embed\";\n")
