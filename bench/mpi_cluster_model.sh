#!/usr/bin/env bash
# A model of a cluster run of bundle's features and matching, from costs measured on this
# machine: N photographs on M machines of C cores each that share the project folder over a
# network of B bytes per second (the links of rank 0 and of the file server being the narrow
# places). Per stage it prints the bytes moved and the time, the larger of the computing time
# (items x measured core-seconds per item / (M x C x EFF)) and the time on the narrow link.
#   MEASURED: lines of bench/mpi_bench for one rank on one core at the cluster's raster
#             (mpi.1.features.time, mpi.1.matching.time, mpi.1.pairs) with the block's sizes
#             (mpi.block.images, mpi.block.image_bytes, mpi.block.key_bytes, mpi.block.match_bytes)
#   PAIRS_PER_IMAGE: candidate pairs per photograph of a large block (bench/run_mpi_bench.sh's
#             1000-photograph run gives it: mpi.1.pairs / mpi.block.images)
# usage: bench/mpi_cluster_model.sh MEASURED PAIRS_PER_IMAGE [N] [M] [C] [B] [EFF]
#        (defaults 10000 photographs, 16 machines, 16 cores, 1.25e9 B/s = 10 Gbit/s, 0.8)
set -euo pipefail
measured="$1"
ppi="$2"
n="${3:-10000}"
m="${4:-16}"
c="${5:-16}"
b="${6:-1.25e9}"
eff="${7:-0.8}"
value() { sed -n "s/^$1 \([0-9.e+]*\).*/\1/p" "$measured" | head -n 1; }
images="$(value 'mpi\.block\.images')"
awk -v n="$n" -v m="$m" -v c="$c" -v b="$b" -v eff="$eff" -v ppi="$ppi" -v images="$images" \
  -v ft="$(value 'mpi\.1\.features\.time')" -v mt="$(value 'mpi\.1\.matching\.time')" \
  -v pairs="$(value 'mpi\.1\.pairs')" -v ib="$(value 'mpi\.block\.image_bytes')" \
  -v kb="$(value 'mpi\.block\.key_bytes')" -v mb="$(value 'mpi\.block\.match_bytes')" 'BEGIN {
  img = ib / images; key = kb / images * 1.02;   # key and keyRGB (3 bytes a feature) per image
  perImage = ft / images; perPair = mt / pairs; matchPerPair = mb / pairs
  printf "model.inputs per_image %.3f core-s, per_pair %.4f core-s, image %.0f B, features %.0f B, matches %.0f B a pair, %.1f pairs an image\n", perImage, perPair, img, key, matchPerPair, ppi
  cores = m * c * eff
  # Features: every image read once over the file system by a worker, its features sent to rank 0,
  # which writes them (the file server takes the reads and the writes).
  fc = n * perImage / cores; fnet = n * (img + key) / b; fr0 = n * key / b
  printf "model.features.compute %.0f s\nmodel.features.bytes_rank0 %.2f GB\nmodel.features.bytes_fileserver %.2f GB\nmodel.features.time %.0f s\n", fc, n * key / 1e9, n * (img + key) / 1e9, (fc > fnet ? fc : fnet)
  # Matching: each worker reads the feature files of its blocks (about every file once, its
  # cache holding 3 GB), the matches go to rank 0.
  p = n * ppi
  mc = p * perPair / cores; mread = m * n * key; mnet = mread / b
  printf "model.matching.pairs %.0f\nmodel.matching.compute %.0f s\nmodel.matching.bytes_rank0 %.2f GB\nmodel.matching.bytes_fileserver %.1f GB\nmodel.matching.time %.0f s\n", p, mc, p * matchPerPair / 1e9, mread / 1e9, (mc > mnet ? mc : mnet)
  printf "model.one_machine.features %.0f s\nmodel.one_machine.matching %.0f s\n", n * perImage / (c * eff), p * perPair / (c * eff)
}'
