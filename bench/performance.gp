# Draws docs/performance.svg from the report's chart data:
#   gnuplot -e "data='chart.dat'; out='performance.svg'" bench/performance.gp
set terminal svg size 1200,760 dynamic font "sans,11" background rgb "white"
set output out
set multiplot layout 2,1 title "libzorv against ISA-L: encode and worst-pattern decode, 1 MiB blocks"
set style data histograms
set style histogram clustered gap 1
set style fill solid 0.85 border -1
set boxwidth 0.9
set grid ytics
set key top left
set xtics rotate by -40 scale 0 font ",10"
set datafile missing "NaN"
set ylabel "instructions per data byte"
set title "aarch64 (qemu -cpu neoverse-n1, instruction counts; lower is better)"
plot data using 2:xtic(1) title "libzorv" lc rgb "#1f77b4", \
     ''   using 3 title "ISA-L 2.30" lc rgb "#ff7f0e"
set ylabel "GB/s of data"
set title "x86-64 native (median of 9 samples of processor time; higher is better)"
plot data using 4:xtic(1) title "libzorv" lc rgb "#1f77b4", \
     ''   using 5 title "ISA-L 2.30" lc rgb "#ff7f0e"
unset multiplot
