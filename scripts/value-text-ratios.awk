# The value-text benchmarks of one run (keepvault_bench's console output) as
# a table of ratios: FormatValue against to_chars(scientific, 14), ParseValue
# against strtold and fast_float, kind by kind. Times in ns per item.
function ns(value, unit) {
  return unit == "us" ? value * 1000 : unit == "ms" ? value * 1e6 : value
}
$1 ~ /^(Format|Parse)\// {
  split($1, part, "/")
  key = part[1] "/" part[2]
  if (!(key in seen)) { seen[key] = 1; order[++count] = key }
  time[key, part[3]] = ns($2, $3)
}
END {
  printf "%-24s %12s %12s %7s %12s\n", "Format kind", "FormatValue", "to_chars 14", "ratio", "general 15"
  for (i = 1; i <= count; ++i) {
    split(order[i], k, "/")
    if (k[1] != "Format") continue
    a = time[order[i], "FormatValue"]; b = time[order[i], "to_chars_scientific_14"]
    printf "%-24s %12.1f %12.1f %7.2f %12.1f\n", k[2], a, b, a / b, time[order[i], "to_chars_general_15"]
  }
  printf "\n%-24s %12s %12s %7s %12s %7s\n", "Parse kind", "ParseValue", "strtold", "ratio", "fast_float", "ratio"
  for (i = 1; i <= count; ++i) {
    split(order[i], k, "/")
    if (k[1] != "Parse") continue
    a = time[order[i], "ParseValue"]; b = time[order[i], "strtold"]; c = time[order[i], "fast_float"]
    printf "%-24s %12.1f %12.1f %7.2f %12.1f %7.2f\n", k[2], a, b, a / b, c, a / c
  }
}
