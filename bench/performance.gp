# Draws docs/performance.svg from the report's chart data:
#   gnuplot -e "data='chart.dat'; out='performance.svg'" bench/performance.gp
# Columns: work geometry zorv_insns isal_insns zorv_gbps isal_gbps.
set terminal svg size 1300,760 dynamic font "sans,11" background rgb "white"
set output out
set multiplot layout 2,1 title "libzorv against ISA-L: encode and worst-pattern decode, 1 MiB blocks"
set style data histograms
set style histogram clustered gap 1
set style fill solid 0.85 border -1
set boxwidth 0.9
set grid ytics
set key outside right top
set xtics scale 0 font ",9"
set yrange [0:*]
set bmargin 3
set datafile missing "NaN"
label(a, b) = a . "\n" . b
set ylabel "instructions per data byte"
set title "aarch64 (qemu -cpu neoverse-n1, instruction counts; lower is better)"
plot data using 3:xtic(label(strcol(1), strcol(2))) title "libzorv" lc rgb "#1f77b4", \
     ''   using 4 title "ISA-L 2.30" lc rgb "#ff7f0e"
set ylabel "GB/s of data"
set title "x86-64 native (median of 9 samples of processor time; higher is better)"
plot data using 5:xtic(label(strcol(1), strcol(2))) title "libzorv" lc rgb "#1f77b4", \
     ''   using 6 title "ISA-L 2.30" lc rgb "#ff7f0e"
unset multiplot
