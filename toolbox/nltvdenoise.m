function G = nltvdenoise(F, varargin)
% NLTVDENOISE  Remove Gaussian noise from an image by nonlocal total variation.
%
%   G = nltvdenoise(F)
%   G = nltvdenoise(F, NAME, VALUE, ...)
%
%   Builds the image's nonlocal weight graph from the similarity of its
%   patches (PATCHGRAPH, the patches compared after WAVEDENOISE; for a
%   colour image, on the mean of its channels, so that one graph serves
%   them all) and restores each channel by nonlocal TV over it
%   (GRAPHSHRINK). Repeated structure (texture, edges, stripes) is kept far
%   better than by local TV. Unless 'Mu' is given, the fidelity weight of a
%   channel is 1.4 times 0.4/Sigma times the factor (0.25, 0.5, 1 or 2)
%   that Stein's unbiased risk estimate picks for NLH1DENOISE's model over
%   the same graph (five of its iterations, which choose as ten do), so
%   smooth images are smoothed more.
%
%   F is a grey-level (M-by-N) or colour (M-by-N-by-C) image of class uint8,
%   uint16, int16, single, double or logical. G has F's size and class: an
%   integer image is denoised on the [0, 1] scale of im2double and rounded
%   back, a single or double image keeps its own values (the defaults are
%   measured on images in [0, 1]). The work is in single precision.
%
%   Options:
%     'Sigma'       noise standard deviation on the scale of im2double(F), one
%                   value or one per channel; default: estimated by NOISELEVEL.
%     'PatchSize'   side of the compared patches, odd; default 5.
%     'WindowSize'  side of the search window, odd; default 11.
%     'Neighbours'  best-matching neighbours per pixel besides the 4 nearest;
%                   default 10.
%     'H'           patchgraph's filtering parameter; default
%                   0.008*Sigma*sum(kernel) for its 5-by-5 Gaussian kernel
%                   (for colour, Sigma is the root of the mean of the channels' Sigma^2).
%     'Lambda'      split penalty of graphshrink; default 1.
%     'Mu'          fidelity weight; default: chosen as above.
%     'Iterations'  outer iterations; default 15.
%     'Verbose'     true to print the steps and graphshrink's progress.
%
%   With its defaults, nltvdenoise comes within 0.5 dB of scikit-image's
%   denoise_nl_means (patch 5, distance 6, h = 0.8 sigma) on photographs
%   with noise of 0.05 and 0.1 (the table is in the README); a 512-by-512
%   image takes about a second.
%
%   Example:
%     img = imrestore_sample();
%     noisy = img + 0.05 * randn(size(img));
%     clean = nltvdenoise(noisy);
%     imshow([noisy clean])
%
%   See also PATCHGRAPH, GRAPHSHRINK, NLH1DENOISE, TVDENOISE, NOISELEVEL.

[x, back] = imrestore_unit_image('nltvdenoise', F);
c = imrestore_checks();
opts = imrestore_graph_options('nltvdenoise', 15, varargin, {'Lambda', 1, c.positive});
G = back(imrestore_denoise('nltvdenoise', x, double(opts.Sigma), imrestore_graph_settings(opts)));
end

%!shared img, noisy, psnr1
%! img = imrestore_sample();
%! randn('state', 6);
%! noisy = img + 0.05 * randn(size(img));
%! psnr1 = @(u, ref) 10 * log10(1 / mean((double(u(:)) - ref(:)).^2));

%!test
%! ## the defaults raise the PSNR; a given mu runs the plug-ins on the graph of the pre-denoised image
%! u = nltvdenoise(noisy, 'Sigma', 0.05);
%! assert(psnr1(u, img) > psnr1(noisy, img) + 6);
%! [a, b] = meshgrid(-2:2); k = single(exp(-(a.^2 + b.^2) / 2));
%! g = single(wavedenoise(noisy, 'Sigma', 0.05));
%! [w, nb] = patchgraph(g, k, single([0 256 256 5 11 4 10 0.008 * 0.05 * sum(k(:))]));
%! z = zeros(256, 256, 14, 'single');
%! v = graphshrink(single(noisy), z, z, single(noisy), w, nb, single([0 256 256 5 11 14 1 8 15]));
%! assert(isequal(nltvdenoise(noisy, 'Sigma', 0.05, 'Mu', 8), double(v)));

%!test
%! ## class, colour, odd and small sizes; the window shrinks to fit
%! part = noisy(1:41, 1:29);
%! u8 = nltvdenoise(uint8(255 * part));
%! assert(class(u8), 'uint8');
%! assert(size(u8), [41 29]);
%! rgb = nltvdenoise(single(cat(3, part, part)), 'Iterations', 3);
%! assert(class(rgb), 'single');
%! assert(rgb(:, :, 1), rgb(:, :, 2));
%! assert(size(nltvdenoise(noisy(1:6, 1:9), 'Sigma', 0.05)), [6 9]);

%!test
%! ## colour shares one graph of the mean of its channels; a flat image comes back as it is
%! part = img(1:60, 1:50);
%! rgb = cat(3, part, 0.8 * part, 0.3 + 0.5 * part) + 0.05 * randn(60, 50, 3);
%! clean = cat(3, part, 0.8 * part, 0.3 + 0.5 * part);
%! u = nltvdenoise(rgb);
%! assert(psnr1(u, clean) > psnr1(rgb, clean) + 5);
%! assert(psnr1(u, clean) > psnr1(cat(3, nltvdenoise(rgb(:, :, 1)), nltvdenoise(rgb(:, :, 2)), ...
%!                                    nltvdenoise(rgb(:, :, 3))), clean));
%! flat = 0.5 * ones(40, 30, 2);
%! assert(nltvdenoise(flat), flat);

%!error <'PatchSize' must be an odd positive integer> nltvdenoise(noisy, 'PatchSize', 4)
%!error <'Iterations' must be a positive integer> nltvdenoise(noisy, 'Iterations', 0)
%!error <unknown option 'Patch'> nltvdenoise(noisy, 'Patch', 5)
%!error id=imrestore:nltvdenoise:imageTooSmall nltvdenoise(rand(2, 8), 'Sigma', 0.1)
%!error <'Neighbours' \(10\) exceeds> nltvdenoise(rand(3, 8), 'Sigma', 0.1)
