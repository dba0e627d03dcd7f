function sigma = literal_noiselevel(x)
% LITERAL_NOISELEVEL  The noise estimate written plainly over WAVEANALYZE,
% per channel of the double image X (an odd last row or column left out):
% the finest details of a one-level Daubechies-2 transform in 8-by-8
% blocks; the quarter of the blocks with the least horizontal and vertical
% energy; the median absolute diagonal detail of those over 0.6745. With
% fewer than 16 blocks, the median over every diagonal detail.
[M, N, C] = size(x);
h = [0.4829629131445341 0.8365163037378079 0.2241438680420134 -0.1294095225512604];
M2 = 2 * floor(M / 2);
N2 = 2 * floor(N / 2);
r = M2 / 2;
q = N2 / 2;
br = floor(r / 8);
bc = floor(q / 8);
sigma = zeros(1, C);
for c = 1:C
  y = waveanalyze(x(1:M2, 1:N2, c), h, 1);
  H = y(r + 1:M2, 1:q);
  V = y(1:r, q + 1:N2);
  D = y(r + 1:M2, q + 1:N2);
  if br * bc < 16
    sigma(c) = median(abs(D(:))) / 0.6745;
    continue;
  end
  energy = zeros(br * bc, 1);
  blocks = cell(br * bc, 1);
  for bj = 1:bc
    for bi = 1:br
      rowsOf = (bi - 1) * 8 + (1:8);
      colsOf = (bj - 1) * 8 + (1:8);
      hb = H(rowsOf, colsOf);
      vb = V(rowsOf, colsOf);
      energy(bi + br * (bj - 1)) = sum(hb(:) .^ 2 + vb(:) .^ 2);
      blocks{bi + br * (bj - 1)} = D(rowsOf, colsOf)(:);
    end
  end
  [~, order] = sort(energy);   % stable: ties to the earlier block
  kept = cell2mat(blocks(order(1:ceil(0.25 * br * bc))));
  sigma(c) = median(abs(kept)) / 0.6745;
end
end
