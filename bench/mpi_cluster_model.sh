#!/usr/bin/env bash
# A model of a cluster run of bundle's features and matching and of reconstruct's dense pairs,
# from costs measured on this machine: N photographs on M machines of C cores each that share the
# project folder over a network of B bytes per second (the links of rank 0 and of the file server
# being the narrow places). Per stage it prints the bytes moved and the time, the largest of the
# computing time (items x measured core-seconds per item / (M x C x EFF)), rank 0's serial part
# and the time on the narrow link.
#   MEASURED: lines of bench/run_mpi_bench.sh at the cluster's raster: for bundle one rank on one
#             core (mpi.1.features.time, mpi.1.matching.time, mpi.1.pairs) with the block's sizes
#             (mpi.block.images, mpi.block.image_bytes, mpi.block.key_bytes, mpi.block.match_bytes);
#             for the dense pairs (left out when absent) one rank and two ranks, one core each
#             (mpi.1.dense.pairs, mpi.1.dense.rank0_cpu, mpi.1.merge.time, mpi.2.dense.items,
#             mpi.2.dense.rank0_cpu, mpi.2.dense.sent, mpi.2.dense.received, mpi.block.model_bytes,
#             mpi.block.copy_bytes): the processor time of the one process less that of rank 0 is
#             the stereo of the pairs, rank 0's is taking their results in (masks, model files)
#   PAIRS_PER_IMAGE: candidate pairs per photograph of a large block (bench/run_mpi_bench.sh's
#             1000-photograph run gives it: mpi.1.pairs / mpi.block.images)
#   (the dense pairs per photograph and the share of them whose stereo runs come from MEASURED)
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
# Each part only when its lines were measured.
[ -z "$(value 'mpi\.1\.features\.time')" ] || awk -v n="$n" -v m="$m" -v c="$c" -v b="$b" -v eff="$eff" -v ppi="$ppi" -v images="$images" \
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
[ -z "$(value 'mpi\.2\.dense\.items')" ] || awk -v n="$n" -v m="$m" -v c="$c" -v b="$b" -v eff="$eff" -v images="$images" \
  -v dpairs="$(value 'mpi\.1\.dense\.pairs')" -v cpu1="$(value 'mpi\.1\.dense\.rank0_cpu')" \
  -v merge="$(value 'mpi\.1\.merge\.time')" -v items="$(value 'mpi\.2\.dense\.items')" \
  -v cpu0="$(value 'mpi\.2\.dense\.rank0_cpu')" -v sent="$(value 'mpi\.2\.dense\.sent')" \
  -v recv="$(value 'mpi\.2\.dense\.received')" -v modelb="$(value 'mpi\.block\.model_bytes')" \
  -v copyb="$(value 'mpi\.block\.copy_bytes')" 'BEGIN {
  stereo = (cpu1 - cpu0) / items; commit = cpu0 / dpairs
  out = sent / items; back = recv / items; model = modelb / dpairs; copy = copyb / images
  ppi = dpairs / images; share = items / dpairs
  printf "model.inputs dense stereo %.2f core-s a pair, rank 0 %.3f s a pair, %.1f pairs an image (%.0f %% with stereo), request %.0f B, reply %.0f B, model files %.0f B a pair, copy %.0f B an image, merge %.3f s an image\n", stereo, commit, ppi, 100 * share, out, back, model, copy, merge / images
  cores = m * c * eff
  # Dense pairs: the workers read the project copies of both photographs of each pair whose
  # stereo runs and send back its depth, colour and the master as JPEG; rank 0 takes the pairs
  # in, in pair order (masks, region filter, model files), on one core.
  p = n * ppi; r = p * share
  dc = r * stereo / cores; d0 = p * commit; dnet = r * (out + back) / b
  dread = r * 2 * copy; dwrite = p * model; dfs = (dread + dwrite) / b
  t = dc; if (d0 > t) t = d0; if (dnet > t) t = dnet; if (dfs > t) t = dfs
  printf "model.dense.pairs %.0f (%.0f with stereo)\nmodel.dense.compute %.0f s\nmodel.dense.rank0 %.0f s\nmodel.dense.bytes_rank0 %.2f GB\nmodel.dense.bytes_fileserver %.1f GB\nmodel.dense.time %.0f s\n", p, r, dc, d0, r * (out + back) / 1e9, (dread + dwrite) / 1e9, t
  printf "model.dense.merge %.0f s (rank 0, after the pairs, at the measured rate per image)\n", n * merge / images
  printf "model.one_machine.dense %.0f s\n", r * stereo / (c * eff) + d0
}'
