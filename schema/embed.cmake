file(READ ${SQLITE} sqlite)
file(READ ${POSTGRESQL} postgresql)
file(WRITE ${OUT} "#include \"schema/SchemaText.h\"\n\nnamespace corvane::schema {\n\n"
  "std::string_view SQLiteSchema() {\n  return R\"sql(${sqlite})sql\";\n}\n\n"
  "std::string_view PostgreSQLSchema() {\n  return R\"sql(${postgresql})sql\";\n}\n\n"
  "}  // namespace corvane::schema\n")
