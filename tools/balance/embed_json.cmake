# Writes INPUT's text into OUTPUT as the C++ string balance::kBuiltInCandyGames.
file(READ ${INPUT} text)
file(WRITE ${OUTPUT} "// Generated from candy_games.json at build time; edit that file instead.\n"
                     "namespace balance {\n"
                     "extern const char* const kBuiltInCandyGames;\n"
                     "const char* const kBuiltInCandyGames = R\"candyworks(${text})candyworks\";\n"
                     "}  // namespace balance\n")
